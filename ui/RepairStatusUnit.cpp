#include "ui/RepairStatusUnit.h"

#include "ui/Artwork.h"
#include "ui/WidgetKit.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace kessarin {

namespace {

QProgressBar* MakeBar(QWidget* parent, const char* name, int y)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(48, y, 329, 13);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

QLabel* MakeIcon(QWidget* parent, const char* name, int x, int y, const QPixmap& picture)
{
    QLabel* icon = kit::MakeIcon(parent, picture, x, y);
    icon->setObjectName(QString::fromLatin1(name));
    return icon;
}

} // namespace

TStatusForm::TStatusForm(QWidget* owner)
    : QDialog(owner,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) // no close box, no system menu
{
    setObjectName(QStringLiteral("StatusForm"));
    setWindowTitle(tr("文档修复状态"));
    setFont(artwork::UiFont());
    setFixedSize(413, 230);
    setModal(false);

    Panel1 = new QLabel(tr("文档修复"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 4, 401, 23);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    kit::MakeWhite(Panel1);

    PLog = new QFrame(this);
    PLog->setObjectName(QStringLiteral("PLog"));
    PLog->setGeometry(8, 32, 401, 161);
    PLog->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    kit::MakeWhite(PLog);

    L1 = kit::MakeLabel(PLog, "L1", tr("1. 读取文档文件到内存中"), 24, 12);
    L2 = kit::MakeLabel(PLog, "L2", tr("2. 分析文档的结构和问题"), 24, 53);
    L3 = kit::MakeLabel(PLog, "L3", tr("3. 恢复并回收文档内容"), 24, 93);
    L4 = kit::MakeLabel(PLog, "L4", tr("4. 完成. 按下 [确定] 预览被恢复的文档"), 24, 133);
    SetLineBegun(L1, true);
    SetLineBegun(L2, false);
    SetLineBegun(L3, false);
    SetLineBegun(L4, false);

    PBar1 = MakeBar(PLog, "PBar1", 32);
    PBar2 = MakeBar(PLog, "PBar2", 74);
    PBar3 = MakeBar(PLog, "PBar3", 114);

    S1 = MakeIcon(PLog, "S1", 384, 8, artwork::TickBox(false));
    S2 = MakeIcon(PLog, "S2", 384, 32, artwork::TickBox(true));
    S1->hide();
    S2->hide();
    I1 = MakeIcon(PLog, "I1", 6, 12, S1->pixmap());
    I2 = MakeIcon(PLog, "I2", 6, 54, S1->pixmap());
    I3 = MakeIcon(PLog, "I3", 6, 94, S1->pixmap());
    I4 = MakeIcon(PLog, "I4", 6, 134, S1->pixmap());

    BOK = new QPushButton(tr("停止"), this);
    BOK->setObjectName(QStringLiteral("BOK"));
    BOK->setGeometry(176, 200, 81, 25);
    BOK->setDefault(true);
    connect(BOK, &QPushButton::clicked, this, &TStatusForm::BOKClick);
}

void TStatusForm::SetLineBegun(QLabel* line, bool begun)
{
    kit::SetTextColour(line, begun ? kit::TextColour(PLog) : kit::GreyTextColour(PLog));
}

void TStatusForm::ShowCentredOverOwner()
{
    if (QWidget* owner = parentWidget()) {
        const QRect frame = owner->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    show();
}

void TStatusForm::BOKClick()
{
    if (Stage == 1 && StopRequested)
        StopRequested();
    hide();
}

void TStatusForm::closeEvent(QCloseEvent* event)
{
    // Only the button dismisses the window; the run watches for it being hidden.
    event->ignore();
}

void TStatusForm::reject()
{
    // Escape does nothing here: the button is the one way to act on a run.
}

} // namespace kessarin
