/*
 * Builds the wizard's options page: a heading, then a white panel where each of four check boxes
 * is followed by a wrapped, softer-coloured explanation, and then two notes. ShowRawOnlyOptions
 * works out which controls are enabled and which note shows from three inputs: whether CStructure
 * is ticked, m_locked and m_medium. Toggling CStructure, SetLocked and SetMediumSource each change
 * one input and then recompute everything, so the final state does not depend on the order of
 * those calls.
 */
#include "ui/OptionsPage.h"

#include "ui/WidgetKit.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kessarin {

TOptionsPage::TOptionsPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    layout->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 4, 8, 6);
    column->setSpacing(2);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(kit::MakeIcon(panel, artwork::SmallIcon(artwork::Small::Options), 0, 0));
    heading->addWidget(kit::MakeLabel(panel, "Label2", tr("恢复选项"), 0, 0), 1);
    column->addLayout(heading);

    OptionsPanel = new QFrame(panel);
    OptionsPanel->setObjectName(QStringLiteral("OptionsPanel"));
    kit::MakeWhite(OptionsPanel);
    column->addWidget(OptionsPanel, 1);
    auto* options = new QVBoxLayout(OptionsPanel);
    options->setContentsMargins(8, 4, 6, 4);
    options->setSpacing(0);

    auto makeOption = [this, options](const char* name, const QString& text) {
        auto* box = new QCheckBox(text, OptionsPanel);
        box->setObjectName(QString::fromLatin1(name));
        options->addWidget(box);
        return box;
    };
    // An explanation sits under its option, indented as far as the option's text.
    auto explain = [this, options](const char* name, const QString& text) {
        QLabel* label = kit::MakeLabel(OptionsPanel, name, text, 0, 0);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setContentsMargins(18, 0, 0, 2);
        kit::SetTextColour(label, kit::SoftTextColour(OptionsPanel));
        options->addWidget(label);
        return label;
    };
    CEnglish = makeOption("CEnglish", tr("文档内容为非英语的其它语言"));
    explain("Label9", tr("如果你的文档文本为非英文语言, 选择此设置. "));
    LImage = makeOption("LImage", tr("支持嵌入图片恢复"));
    explain("Label11", tr("要恢复文档中的图片, 选择此设置."));
    CMax = makeOption("CMax", tr("使用恢复文档检索模式"));
    Label10 = explain("Label10",
        tr("仅在未使用此选项进行的尝试恢复,无法找到你需要的内容时使用此设置.此恢复方式"
           "可能会发现更多的内容,同时也有可能产生很多垃圾字符.此选项不建议在首次尝试恢"
           "复时使用. "));
    CStructure = makeOption("CStructure", tr("使用文档自身的结构恢复 (建议首先使用)"));
    explain("Label13", tr("按文档自身的文件头和文本片段表读取全部文本."));
    LRawOnly = explain("LRawOnly", tr("第 1 和第 3 项属于原始恢复, 使用文档结构时不起作用."));
    LMediumNote = explain("LMediumNote",
        tr("这是磁盘或磁盘映像: 将搜索其中的每个 Word 文档, 并按各自的结构读取. 以上选项只用于单个文档."));
    // Hidden until SetMediumSource(true); ShowRawOnlyOptions keeps it in step from then on.
    LMediumNote->hide();
    options->addStretch(1);

    // The structure reading is the best text we have: it is where a new user starts.
    CStructure->setChecked(true);
    // setChecked ran before this connection existed and so fired nothing, which is why the state
    // is then applied once by hand.
    connect(CStructure, &QCheckBox::toggled, this, [this] { ShowRawOnlyOptions(); });
    ShowRawOnlyOptions();
    // The tab order follows the boxes' order on screen; the explanation labels are not part of it.
    setTabOrder(CEnglish, LImage);
    setTabOrder(LImage, CMax);
    setTabOrder(CMax, CStructure);
}

void TOptionsPage::ShowRawOnlyOptions()
{
    const bool structure = CStructure->isChecked();
    // While locked, or while the source is a medium, every box is greyed. Example: structure
    // ticked, unlocked, not a medium gives CEnglish and CMax greyed, LImage and CStructure
    // enabled, and LRawOnly shown.
    const bool open = !m_locked && !m_medium;
    CEnglish->setEnabled(open && !structure);
    CMax->setEnabled(open && !structure);
    LImage->setEnabled(open);
    CStructure->setEnabled(open);
    // With a medium, LMediumNote takes LRawOnly's place, so at most one of the two notes shows.
    LRawOnly->setVisible(structure && !m_medium);
    LMediumNote->setVisible(m_medium);
}

void TOptionsPage::SetLocked(bool locked)
{
    m_locked = locked;
    ShowRawOnlyOptions();
}

void TOptionsPage::SetMediumSource(bool medium)
{
    m_medium = medium;
    ShowRawOnlyOptions();
}

} // namespace kessarin
