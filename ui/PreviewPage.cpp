/*
 * Builds the preview page: an icon strip, a hidden three-column list of documents for medium
 * searches, two stacked previews of which only one is visible, a hint panel (PMax) and a pictures
 * panel (PImage). After a single-file run, ShowRunResult sets the empty-text notice, chooses the
 * preview through ShowDocument and sets the hint from HintFor. After a medium search,
 * ShowDocuments fills the list, PreviewDocument shows one found document, and TickedDocuments
 * reports the ticked rows. The static text helpers choose a notice or hint from the result's
 * WhyNoText and the run's options.
 */
#include "ui/PreviewPage.h"

#include "ui/FormattedPreview.h"
#include "ui/TextPreview.h"
#include "ui/WidgetKit.h"

#include <QFrame>
#include <QLabel>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QHBoxLayout>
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

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(6, 4, 6, 4);
    strip->setSpacing(5);
    strip->addWidget(kit::MakeIcon(panel, artwork::SmallIcon(artwork::Small::Preview), 0, 0));
    strip->addWidget(kit::MakeLabel(panel, "Label8", tr("预览修复的文件"), 0, 0), 1);
    column->addLayout(strip);

    LDocuments = new QTreeWidget(panel);
    LDocuments->setObjectName(QStringLiteral("LDocuments"));
    LDocuments->setColumnCount(3);
    LDocuments->setHeaderLabels({ tr("名称"), tr("开头的文字"), tr("状态") });
    LDocuments->setRootIsDecorated(false);
    LDocuments->setUniformRowHeights(true);
    LDocuments->setSelectionMode(QAbstractItemView::SingleSelection);
    // The name and state columns are sized to their contents in ShowDocuments, and the first-words
    // column takes the remaining width.
    LDocuments->header()->setStretchLastSection(false);
    LDocuments->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Its share of the page comes from the stretch, not from a preferred height of its own, so
    // the window keeps its size; a few rows always show.
    LDocuments->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // The five-line minimum keeps some rows visible even though the Ignored policy gives the list
    // no preferred height.
    LDocuments->setMinimumHeight(LDocuments->fontMetrics().height() * 5);
    LDocuments->hide();
    column->addWidget(LDocuments, 1);

    // Read-only, borderless, both scroll bars, no wrapping, no selection: the salvaged text can be
    // hundreds of megabytes, so the view paints only the lines on screen.
    MRich = new TTextPreview(panel);
    MRich->setObjectName(QStringLiteral("MRich"));
    MRich->setFont(artwork::UiFont());
    column->addWidget(MRich, 1);
    MFormatted = new TFormattedPreview(panel);
    MFormatted->setObjectName(QStringLiteral("MFormatted"));
    MFormatted->setFont(artwork::UiFont());
    MFormatted->hide();
    column->addWidget(MFormatted, 1);
    // Kept so that ShowDocuments can later rebalance the stretch between the list and the
    // previews.
    m_column = column;

    PMax = new QFrame(panel);
    PMax->setObjectName(QStringLiteral("PMax"));
    auto* hint = new QHBoxLayout(PMax);
    hint->setContentsMargins(6, 2, 6, 2);
    hint->setSpacing(4);
    hint->addWidget(kit::MakeIcon(PMax, artwork::SmallIcon(artwork::Small::Hint), 0, 0), 0, Qt::AlignTop);
    // Starts with the structure hint; each later run or search replaces it.
    Label12 = kit::MakeLabel(PMax, "Label12", StructureHint(), 0, 0);
    Label12->setWordWrap(true);
    hint->addWidget(Label12, 1);
    PMax->hide();
    column->addWidget(PMax);

    PImage = new QFrame(panel);
    PImage->setObjectName(QStringLiteral("PImage"));
    auto* pictures = new QHBoxLayout(PImage);
    pictures->setContentsMargins(6, 2, 6, 2);
    pictures->setSpacing(4);
    pictures->addWidget(kit::MakeIcon(PImage, artwork::SmallIcon(artwork::Small::Pictures), 0, 0));
    LImgCount = kit::MakeLabel(PImage, "LImgCount", QString(), 0, 0);
    LImgCount->setWordWrap(true);
    pictures->addWidget(LImgCount, 1);
    BImage = kit::MakeButton(PImage, "BImage", tr("预览图片"), 0, 0, 130, 20);
    BImage->setMinimumWidth(130);
    pictures->addWidget(BImage);
    column->addWidget(PImage);
    setTabOrder(LDocuments, MRich);
    setTabOrder(MRich, MFormatted);
    setTabOrder(MFormatted, BImage);
}

QString TPreviewPage::DocumentState(const TFoundDocument& document)
{
    if (document.ContainerLost)
        return tr("容器已丢失, 只有文本");
    if (!document.Whole)
        return tr("不完整, 只有文本");
    // A lost container is checked before wholeness. A whole document of 3 pieces reads "whole,
    // joined from 3 pieces", while 1 piece gives just "whole".
    return document.Pieces > 1 ? tr("完整, 由 %1 段拼合").arg(document.Pieces) : tr("完整");
}

void TPreviewPage::ShowDocuments(const std::vector<TFoundDocument>& documents, bool stopped)
{
    LDocuments->clear();
    for (const TFoundDocument& document : documents) {
        auto* row = new QTreeWidgetItem(LDocuments,
            { QString::fromStdString(document.Stem), QString::fromStdString(document.FirstWords),
                DocumentState(document) });
        // Every row starts ticked, so TickedDocuments returns every index until the user unticks
        // some. The tooltip holds the full first words, which the stretched column may cut short.
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Checked);
        row->setToolTip(1, QString::fromStdString(document.FirstWords));
    }
    LDocuments->resizeColumnToContents(0);
    LDocuments->resizeColumnToContents(2);
    LDocuments->show();
    // The list and the preview of the row selected share the page.
    m_column->setStretchFactor(LDocuments, 2);
    m_column->setStretchFactor(MRich, 3);
    m_column->setStretchFactor(MFormatted, 3);
    // The pictures panel belongs to the single-file result and is hidden for a medium.
    PImage->hide();
    // With nothing found, the text is cleared, the notice says whether the search was stopped, and
    // passing nullptr forces the plain view.
    if (documents.empty()) {
        MRich->setText(std::string());
        MRich->setNotice(stopped ? tr("搜索已被停止, 停止前没有找到 Word 文档.")
                                 : tr("在这个磁盘上没有找到 Word 文档."));
        ShowDocument(nullptr);
        Label12->setText(stopped ? RunAgainHint() : UnreadableHint());
    } else {
        // Only the first row is selected here; this method does not preview it.
        LDocuments->setCurrentItem(LDocuments->topLevelItem(0));
        Label12->setText(stopped ? tr("搜索已被停止: 只列出停止前找到的文档. 勾选要保存的文档, 然后点击“前进”.")
                                 : tr("勾选要保存的文档, 然后点击“前进”. 选中一个文档即可预览它的文本."));
    }
    PMax->show();
}

void TPreviewPage::HideDocuments()
{
    LDocuments->clear();
    LDocuments->hide();
}

std::vector<std::size_t> TPreviewPage::TickedDocuments() const
{
    std::vector<std::size_t> ticked;
    // Rows were appended in the order of the documents vector and this class does not sort them,
    // so index i is the i-th document passed to ShowDocuments.
    for (int index = 0; index < LDocuments->topLevelItemCount(); ++index) {
        if (LDocuments->topLevelItem(index)->checkState(0) == Qt::Checked)
            ticked.push_back(static_cast<std::size_t>(index));
    }
    return ticked;
}

void TPreviewPage::PreviewDocument(const TFoundDocument& document)
{
    // Clears any empty-result notice left over from earlier, so it does not cover this document's
    // text.
    MRich->setNotice(QString());
    MRich->setText(document.Text);
    ShowDocument(document.Document.get());
}

void TPreviewPage::ShowDocument(const TRepairedDocument* document)
{
    // The formatted view is used only for a non-null document that showDocument accepts; otherwise
    // it is cleared and the plain text is shown. Exactly one of the two views stays visible.
    const bool formatted = document && MFormatted->showDocument(document->Model);
    if (!formatted)
        MFormatted->clear();
    MFormatted->setVisible(formatted);
    MRich->setVisible(!formatted);
}

QString TPreviewPage::RunAgainHint()
{
    return tr("返回第 2 步, 再点击\u201c前进\u201d重新开始修复.");
}

QString TPreviewPage::UnreadableHint()
{
    return tr("请确认文件仍在原处并且可以读取. 如果它在损坏的磁盘上, "
              "先用 kessarin-cli rescue 把它复制到另一个磁盘, 再修复这份副本.");
}

QString TPreviewPage::StructureHint()
{
    return tr("如果文本是乱码或缺少内容, 返回第 2 步并选择\u201c使用文档自身的结构恢复\u201d.");
}

QString TPreviewPage::RawSalvageHint()
{
    return tr("如果缺少所需内容, 返回第 2 步, 取消\u201c使用文档自身的结构恢复\u201d改用原始恢复; "
              "仍然找不到时, 再启用文档恢复检索模式.");
}

QString TPreviewPage::NotEnglishHint()
{
    return tr("文档含有非英语的文本, 只恢复了其中的英文字母. "
              "返回第 2 步并选择\u201c文档内容为非英语的其它语言\u201d.");
}

QString TPreviewPage::NoTextNotice(const TRecoveryResult& result)
{
    // None reaches the empty return after the switch, meaning there is no notice.
    switch (result.WhyNoText()) {
    case TNoText::None:
        break;
    case TNoText::Stopped:
        return tr("修复已被停止, 没有恢复任何文本.");
    case TNoText::SourceUnreadable:
        // The copy error is appended only when one was recorded.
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

QString TPreviewPage::HintFor(const TRecoveryResult& result, const TRecoveryOptions& options)
{
    // A stopped run or an unreadable source gets its own hint whatever the options were; every
    // other case falls through to the choice based on the options.
    switch (result.WhyNoText()) {
    case TNoText::Stopped:
        return RunAgainHint();
    case TNoText::SourceUnreadable:
        return UnreadableHint();
    case TNoText::None:
    case TNoText::EngineFailed:
    case TNoText::NothingFound:
        break;
    }
    // The structure reading first; the raw salvage, then its search mode, as second attempts.
    if (options.Structure)
        return RawSalvageHint();
    // Reached only after raw salvage. For example, with Structure off and NotEnglishWouldHelp
    // true, the hint asks for the non-English option; otherwise it suggests the structure reading.
    if (result.NotEnglishWouldHelp())
        return NotEnglishHint();
    return StructureHint();
}

void TPreviewPage::ShowRunResult(const TRecoveryResult& result, const TRecoveryOptions& options, std::size_t pictures)
{
    MRich->setNotice(NoTextNotice(result));
    ShowDocument(result.Document.get());
    // Pictures carved from the part copied before a stop are not the document's.
    if (pictures == 0 || result.Stopped) {
        PImage->hide();
    } else {
        // For example, 4 pictures from a run that was not stopped shows the panel with a count of
        // 4.
        LImgCount->setText(tr("共找到 %1 张嵌入的图片").arg(pictures));
        PImage->show();
    }
    Label12->setText(HintFor(result, options));
    PMax->show();
}

} // namespace kessarin
