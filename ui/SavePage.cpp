#include "ui/SavePage.h"

#include "ui/WidgetKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kessarin {

TSavePage::TSavePage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet4"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    kit::MakeWhite(panel);
    layout->addWidget(panel);

    kit::MakeLabel(panel, "Label3", tr("请指定目标文件名:"), 16, 16);
    ESaveFile = new QLineEdit(panel);
    ESaveFile->setObjectName(QStringLiteral("ESaveFile"));
    ESaveFile->setGeometry(16, 56, 313, 21);
    ESaveFile->setAcceptDrops(false);
    BSave = kit::MakeBrowseButton(
        panel, "BSave", tr("点击浏览并指定文件名保存"), artwork::Small::Save, 329, 55, 24, 21);
    LTargetNote = kit::MakeLabel(panel, "LTargetNote", QString(), 16, 80);
    LTargetNote->setWordWrap(true);
    LTargetNote->hide();
    LLog = new QListWidget(panel);
    LLog->setObjectName(QStringLiteral("LLog"));
    LLog->setGeometry(16, 88, 313, 97);
    LLog->setFrameShape(QFrame::NoFrame);
    LLog->setSelectionMode(QAbstractItemView::NoSelection);
    LLog->setFocusPolicy(Qt::NoFocus);
    LSaving = kit::MakeLabel(panel, "LSaving", QString(), 15, 192);
    LSaving->hide();
    BOpenFolder = kit::MakeButton(panel, "BOpenFolder", tr("打开所在文件夹"), 229, 188, 100, 20);
    BOpenFolder->hide();
    setTabOrder(ESaveFile, BSave);
    setTabOrder(BSave, BOpenFolder);
}

void TSavePage::ShowTargetNote(const QString& note)
{
    LTargetNote->setText(note);
    LTargetNote->setVisible(!note.isEmpty());
    const int noteHeight = note.isEmpty() ? 0 : LTargetNote->heightForWidth(313) + 4;
    LTargetNote->setGeometry(16, 82, 313, noteHeight);
    LLog->setGeometry(16, 88 + noteHeight, 313, 97 - noteHeight);
}

void TSavePage::ShowSaving(const QString& caption, bool repaint)
{
    LSaving->setText(caption);
    LSaving->adjustSize();
    LSaving->show();
    if (repaint)
        LSaving->repaint();
}

} // namespace kessarin
