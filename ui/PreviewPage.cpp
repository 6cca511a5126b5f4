#include "ui/PreviewPage.h"

#include "ui/TextPreview.h"
#include "ui/WidgetKit.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kessarin {

TPreviewPage::TPreviewPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet3"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    layout->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new QFrame(panel);
    strip->setFixedHeight(25);
    kit::MakeIcon(strip, artwork::SmallIcon(artwork::Small::Preview), 6, 4);
    kit::MakeLabel(strip, "Label8", tr("预览修复的文件"), 27, 6);
    column->addWidget(strip);

    // Read-only, borderless, both scroll bars, no wrapping, no selection: the salvaged text can be
    // hundreds of megabytes, so the view paints only the lines on screen.
    MRich = new TTextPreview(panel);
    MRich->setObjectName(QStringLiteral("MRich"));
    MRich->setFont(artwork::UiFont());
    column->addWidget(MRich, 1);

    PMax = new QFrame(panel);
    PMax->setObjectName(QStringLiteral("PMax"));
    PMax->setFixedHeight(32);
    kit::MakeIcon(PMax, artwork::SmallIcon(artwork::Small::Hint), 6, 8);
    Label12 = kit::MakeLabel(PMax, "Label12", SearchModeHint(), 26, 2);
    Label12->setWordWrap(true);
    Label12->setGeometry(26, 2, 330, 28);
    PMax->hide();
    column->addWidget(PMax);

    PImage = new QFrame(panel);
    PImage->setObjectName(QStringLiteral("PImage"));
    PImage->setFixedHeight(27);
    kit::MakeIcon(PImage, artwork::SmallIcon(artwork::Small::Pictures), 6, 6);
    LImgCount = kit::MakeLabel(PImage, "LImgCount", QString(), 26, 8);
    BImage = kit::MakeButton(PImage, "BImage", tr("预览图片"), 224, 5, 130, 20);
    column->addWidget(PImage);
    setTabOrder(MRich, BImage);
}

QString TPreviewPage::SearchModeHint()
{
    return tr("如果无法找到所需内容, 返回第 2 步并启用文档恢复模式选项. "
              "Kessarin 将尝试恢复更多内容!");
}

QString TPreviewPage::NotEnglishHint()
{
    return tr("文档含有非英语的文本, 只恢复了其中的英文字母. "
              "返回第 2 步并选择\u201c文档内容为非英语的其它语言\u201d.");
}

QString TPreviewPage::NoTextNotice(const TRecoveryResult& result)
{
    switch (result.WhyNoText()) {
    case TNoText::None:
        break;
    case TNoText::Stopped:
        return tr("修复已被停止, 没有恢复任何文本.");
    case TNoText::SourceUnreadable:
        return result.CopyError.empty() ? tr("无法读取受损的文件, 没有恢复任何文本.")
                                        : tr("无法读取受损的文件, 没有恢复任何文本: %1")
                                              .arg(QString::fromLocal8Bit(result.CopyError.c_str()));
    case TNoText::EngineFailed:
        return tr("无法分析文档, 没有恢复任何文本: %1")
            .arg(QString::fromLocal8Bit(result.EngineError.c_str()));
    case TNoText::NothingFound:
        return tr("在这个文件中没有找到文本.");
    }
    return {};
}

void TPreviewPage::ShowRunResult(const TRecoveryResult& result, bool searchMode, std::size_t pictures)
{
    MRich->setNotice(NoTextNotice(result));
    // Pictures carved from the part copied before a stop are not the document's.
    if (pictures == 0 || result.Stopped) {
        PImage->hide();
    } else {
        LImgCount->setText(tr("Total %1 Embedded Pictures Found").arg(pictures));
        LImgCount->adjustSize();
        PImage->show();
    }
    if (result.NotEnglishWouldHelp()) {
        Label12->setText(NotEnglishHint());
        PMax->show();
    } else {
        Label12->setText(SearchModeHint());
        PMax->setVisible(!searchMode && !result.Stopped);
    }
}

} // namespace kessarin
