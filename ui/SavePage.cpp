/*
 * Builds page 4 inside one panel: a prompt, the name edit with its browse button, a note, two
 * check boxes, the log list and a status row with the open-folder button. The three methods only
 * change the prompt and tooltip, set the note and show the status line. CDocx, CPictures and
 * BOpenFolder start hidden, and no method here shows them.
 */
#include "ui/SavePage.h"

#include "ui/WidgetKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QHBoxLayout>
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

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 12, 8);
    column->setSpacing(6);
    Label3 = kit::MakeLabel(panel, "Label3", tr("请指定目标文件名:"), 0, 0);
    Label3->setWordWrap(true);
    column->addWidget(Label3);
    column->addSpacing(16);
    auto* name = new QHBoxLayout;
    name->setSpacing(0);
    ESaveFile = new QLineEdit(panel);
    ESaveFile->setObjectName(QStringLiteral("ESaveFile"));
    // Drops are refused here, so a dropped item is not typed into the name as text.
    ESaveFile->setAcceptDrops(false);
    // Stretch 1 gives the edit the row's spare width while the browse button keeps its size.
    name->addWidget(ESaveFile, 1);
    BSave = kit::MakeBrowseButton(
        panel, "BSave", tr("点击浏览并指定文件名保存"), artwork::Small::Save, 0, 0, 24, 21);
    name->addWidget(BSave);
    column->addLayout(name);
    LTargetNote = kit::MakeLabel(panel, "LTargetNote", QString(), 0, 0);
    LTargetNote->setWordWrap(true);
    LTargetNote->hide();
    column->addWidget(LTargetNote);
    CDocx = new QCheckBox(tr("同时保存 Word 文档 (.docx)"), panel);
    CDocx->setObjectName(QStringLiteral("CDocx"));
    CDocx->setChecked(true);
    CDocx->hide();
    column->addWidget(CDocx);
    CPictures = new QCheckBox(tr("同时保存文档中的图片"), panel);
    CPictures->setObjectName(QStringLiteral("CPictures"));
    CPictures->setChecked(false);
    CPictures->hide();
    column->addWidget(CPictures);
    LLog = new QListWidget(panel);
    LLog->setObjectName(QStringLiteral("LLog"));
    LLog->setFrameShape(QFrame::NoFrame);
    LLog->setSelectionMode(QAbstractItemView::NoSelection);
    LLog->setFocusPolicy(Qt::NoFocus);
    // Stretch 1 hands the log all the spare height. With no selection and no focus, it stays out
    // of the tab chain.
    column->addWidget(LLog, 1);
    auto* status = new QHBoxLayout;
    LSaving = kit::MakeLabel(panel, "LSaving", QString(), 0, 0);
    LSaving->setWordWrap(true);
    LSaving->hide();
    status->addWidget(LSaving, 1);
    BOpenFolder = kit::MakeButton(panel, "BOpenFolder", tr("打开所在文件夹"), 0, 0, 100, 20);
    BOpenFolder->setMinimumWidth(100);
    BOpenFolder->hide();
    status->addWidget(BOpenFolder);
    column->addLayout(status);
    setTabOrder(ESaveFile, BSave);
    setTabOrder(BSave, CDocx);
    setTabOrder(CDocx, CPictures);
    setTabOrder(CPictures, BOpenFolder);
}

void TSavePage::AskForFolder(bool folder)
{
    // false restores the constructor's prompt and tooltip, so switching to a folder and back
    // leaves no trace.
    Label3->setText(folder ? tr("请指定保存所选文档的文件夹:") : tr("请指定目标文件名:"));
    BSave->setToolTip(folder ? tr("点击浏览并指定保存文档的文件夹") : tr("点击浏览并指定文件名保存"));
}

void TSavePage::ShowTargetNote(const QString& note)
{
    LTargetNote->setText(note);
    // An empty note hides the label, so it leaves no gap.
    LTargetNote->setVisible(!note.isEmpty());
}

void TSavePage::ShowSaving(const QString& caption, bool repaint)
{
    LSaving->setText(caption);
    LSaving->show();
    // repaint draws the caption at once instead of at the next pass of the event loop.
    if (repaint)
        LSaving->repaint();
}

} // namespace kessarin
