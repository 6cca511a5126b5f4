#include "ui/OptionsPage.h"

#include "ui/WidgetKit.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace kessarin {

TOptionsPage::TOptionsPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    layout->addWidget(panel);
    kit::MakeIcon(panel, artwork::SmallIcon(artwork::Small::Options), 8, 4);
    kit::MakeLabel(panel, "Label2", tr("恢复选项"), 28, 6);
    OptionsPanel = new QFrame(panel);
    OptionsPanel->setObjectName(QStringLiteral("OptionsPanel"));
    OptionsPanel->setGeometry(8, 24, 345, 186);
    kit::MakeWhite(OptionsPanel);
    QFrame* options = OptionsPanel;

    auto makeOption = [options](const char* name, const QString& text, int y) {
        auto* box = new QCheckBox(text, options);
        box->setObjectName(QString::fromLatin1(name));
        box->move(8, y);
        box->adjustSize();
        box->setChecked(false);
        return box;
    };
    auto explain = [options](const char* name, const QString& text, int y) {
        QLabel* label = kit::MakeLabel(options, name, text, 26, y);
        kit::SetTextColour(label, kit::SoftTextColour(options));
        return label;
    };
    CEnglish = makeOption("CEnglish", tr("文档内容为非英语的其它语言"), 6);
    explain("Label9", tr("如果你的文档文本为非英文语言, 选择此设置. "), 24);
    LImage = makeOption("LImage", tr("支持嵌入图片恢复"), 44);
    explain("Label11", tr("要恢复文档中的图片, 选择此设置."), 62);
    CMax = makeOption("CMax", tr("使用恢复文档检索模式"), 80);
    Label10 = explain("Label10",
        tr("仅在未使用此选项进行的尝试恢复,无法找到你需要的内容时使用此设置.此恢复方式"
           "可能会发现更多的内容,同时也有可能产生很多垃圾字符.此选项不建议在首次尝试恢"
           "复时使用. "),
        98);
    Label10->setWordWrap(true);
    Label10->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // As high as its lines need, so the panel keeps room below it.
    Label10->setGeometry(26, 98, 313, std::min(72, Label10->heightForWidth(313)));
    const int below = Label10->geometry().bottom() + 2;
    CStructure = makeOption("CStructure", tr("使用文档自身的结构恢复 (建议首先使用)"), below);
    explain("Label13", tr("按文档自身的文件头和文本片段表读取全部文本."), below + 18);
    setTabOrder(CEnglish, CMax);
    setTabOrder(CMax, LImage);
    setTabOrder(LImage, CStructure);
}

void TOptionsPage::SetLocked(bool locked)
{
    for (QCheckBox* box : { CEnglish, LImage, CMax, CStructure })
        box->setEnabled(!locked);
}

} // namespace kessarin
