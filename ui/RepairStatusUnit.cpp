/*
 * Non-modal status window for a run: four stage lines, each with a box, three of them with a
 * progress bar below, an optional search line, and a single button. The button is the only way to
 * dismiss it, because closeEvent is ignored and reject does nothing. BOKClick calls StopRequested
 * only while Stage is 1 and a handler is set, then hides the window in every case.
 * ShowMediumSearch rewords the window for a disk search and reveals LSearch, which
 * ShowSearchProgress keeps up to date along with PBar1. ShowCentredOverOwner sizes the window,
 * then centres it on its owner.
 */
#include "ui/RepairStatusUnit.h"

#include "ui/Artwork.h"
#include "ui/WidgetKit.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kessarin {

namespace {

QProgressBar* MakeBar(QWidget* parent, const char* name, int y)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(48, y, 329, 13);
    // The range 0–100 makes every value a percentage; ShowSearchProgress sets values on that
    // scale.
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
    setMinimumWidth(413);
    setModal(false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 4, 4, 5);
    root->setSpacing(5);
    // As large as its texts need, never resized by hand.
    root->setSizeConstraint(QLayout::SetFixedSize);

    Panel1 = new QLabel(tr("文档修复"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumHeight(23);
    root->addWidget(Panel1);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    kit::MakeWhite(Panel1);

    PLog = new QFrame(this);
    PLog->setObjectName(QStringLiteral("PLog"));
    PLog->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    kit::MakeWhite(PLog);
    root->addWidget(PLog);
    auto* lines = new QGridLayout(PLog);
    lines->setContentsMargins(6, 10, 30, 10);
    lines->setHorizontalSpacing(5);
    lines->setVerticalSpacing(6);
    // Stage texts span columns 1–2 while bars sit only in column 2, so each bar starts at least 24
    // pixels to the right of where its text begins.
    lines->setColumnMinimumWidth(1, 24);
    lines->setColumnStretch(2, 1);

    L1 = kit::MakeLabel(PLog, "L1", tr("1. 读取文档文件到内存中"), 24, 12);
    L2 = kit::MakeLabel(PLog, "L2", tr("2. 分析文档的结构和问题"), 24, 53);
    L3 = kit::MakeLabel(PLog, "L3", tr("3. 恢复并回收文档内容"), 24, 93);
    L4 = kit::MakeLabel(PLog, "L4", tr("4. 完成. 按下 [确定] 预览被恢复的文档"), 24, 133);
    // Only the first stage starts in the normal text colour; the later ones stay grey until marked
    // as begun.
    SetLineBegun(L1, true);
    SetLineBegun(L2, false);
    SetLineBegun(L3, false);
    SetLineBegun(L4, false);

    PBar1 = MakeBar(PLog, "PBar1", 32);
    PBar2 = MakeBar(PLog, "PBar2", 74);
    PBar3 = MakeBar(PLog, "PBar3", 114);
    for (QProgressBar* bar : { PBar1, PBar2, PBar3 })
        bar->setFixedHeight(13);

    // S1 and S2 are hidden holders for the two TickBox pictures (false and true); all four stage
    // boxes start with S1's picture.
    S1 = MakeIcon(PLog, "S1", 384, 8, artwork::TickBox(false));
    S2 = MakeIcon(PLog, "S2", 384, 32, artwork::TickBox(true));
    S1->hide();
    S2->hide();
    I1 = MakeIcon(PLog, "I1", 6, 12, S1->pixmap());
    I2 = MakeIcon(PLog, "I2", 6, 54, S1->pixmap());
    I3 = MakeIcon(PLog, "I3", 6, 94, S1->pixmap());
    I4 = MakeIcon(PLog, "I4", 6, 134, S1->pixmap());
    // Each stage: its box and its line, then its bar below the line's text (the last has none).
    QLabel* const texts[] = { L1, L2, L3, L4 };
    QLabel* const boxes[] = { I1, I2, I3, I4 };
    QProgressBar* const bars[] = { PBar1, PBar2, PBar3 };
    for (int stage = 0; stage < 4; ++stage) {
        // Stage n's box and text go in row 2n and its bar in row 2n+1. For example, stage 2 uses
        // rows 4 and 5, so LSearch's row 8 comes after stage 4's row 6.
        lines->addWidget(boxes[stage], stage * 2, 0, Qt::AlignTop);
        lines->addWidget(texts[stage], stage * 2, 1, 1, 2);
        if (stage < 3)
            lines->addWidget(bars[stage], stage * 2 + 1, 2);
    }
    LSearch = kit::MakeLabel(PLog, "LSearch", QString(), 0, 0);
    LSearch->hide();
    lines->addWidget(LSearch, 8, 1, 1, 2);

    BOK = new QPushButton(tr("停止"), this);
    BOK->setObjectName(QStringLiteral("BOK"));
    BOK->setMinimumWidth(81);
    root->addWidget(BOK, 0, Qt::AlignHCenter);
    BOK->setDefault(true);
    connect(BOK, &QPushButton::clicked, this, &TStatusForm::BOKClick);
}

void TStatusForm::SetLineBegun(QLabel* line, bool begun)
{
    // A begun line reads as every other text of the window, whether it is active or not.
    if (begun)
        kit::FollowTextColour(line, PLog);
    else
        kit::SetTextColour(line, kit::GreyTextColour(PLog));
}

void TStatusForm::ShowMediumSearch()
{
    setWindowTitle(tr("搜索磁盘中的文档"));
    Panel1->setText(tr("搜索 Word 文档"));
    L1->setText(tr("1. 搜索磁盘中的每个 Word 文档"));
    L2->setText(tr("2. 按各自的结构读取找到的文档"));
    L3->setText(tr("3. 列出找到的文档"));
    L4->setText(tr("4. 完成. 按下 [确定] 查看找到的文档"));
    LSearch->show();
    // Starts from zero figures, with -1 meaning the time left is unknown.
    ShowSearchProgress(0, 0, 0, -1);
}

void TStatusForm::ShowSearchProgress(
    std::uint64_t searched, std::uint64_t total, std::size_t found, std::int64_t secondsLeft)
{
    // Minutes, then seconds padded to two digits: 125 seconds becomes "2:05".
    const QString left = secondsLeft < 0
        ? tr("剩余时间未知")
        : tr("剩余 %1:%2").arg(secondsLeft / 60).arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
    // Megabytes with one decimal: the figures move visibly on a disk of any size.
    auto megabytes = [](std::uint64_t bytes) { return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1); };
    LSearch->setText(tr("已搜索 %1 / %2 MB, 找到的文档: %3, %4")
                         .arg(megabytes(searched), megabytes(total), QString::number(found), left));
    // A zero total leaves the bar at 0 instead of dividing by it. 250 MB of 1000 MB gives 25.
    PBar1->setValue(total == 0 ? 0 : static_cast<int>(searched * 100 / total));
}

void TStatusForm::ShowCentredOverOwner()
{
    // The window is sized first so that width() and height() used for centring are final; without
    // an owner it is just shown.
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        const QRect frame = owner->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    show();
}

void TStatusForm::BOKClick()
{
    // The button stops the run only during stage 1. At any other stage it acts as OK, and it hides
    // the window either way.
    if (Stage == 1 && StopRequested)
        StopRequested();
    hide();
}

void TStatusForm::closeEvent(QCloseEvent* event)
{
    // Only the button dismisses the window; the run watches for it being hidden.
    event->ignore();
}

// Overriding reject stops Escape from closing the dialog.
void TStatusForm::reject()
{
    // Escape does nothing here: the button is the one way to act on a run.
}

} // namespace kessarin
