/*
 * Builds the main window's menu bar and handles its commands: a File menu with the start action, a
 * checkable group of text code pages, a recent-files submenu and exit, and a Help menu with the
 * manual and the about box. Each code-page action carries its number as data. Choosing one hands
 * that number to ChooseCodePage, which sets the system code page and re-ticks the group to match.
 * Starting a recovery is ignored while a run or a step is busy; otherwise it resets the wizard and
 * opens the file choice.
 */
#include "ui/MainUnit.h"

#include "platform/CodePage.h"
#include "ui/Dialogs.h"
#include "ui/UAbout.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <vector>

// The main window's menus: File (start, text encoding, close) and Help.
namespace kessarin {

namespace {

// The code pages the File menu offers, the locale's first.
struct CodePageChoice {
    unsigned codePage;
    const char* name;
};
// Names are marked with QT_TRANSLATE_NOOP in TMainForm's context, so tr(choice.name) in BuildMenu
// finds their translations; a null name is shown as "CP" and the number.
const CodePageChoice kCodePageChoices[] = {
    { 65001, QT_TRANSLATE_NOOP("kessarin::TMainForm", "Unicode (UTF-8)") },
    { 936, QT_TRANSLATE_NOOP("kessarin::TMainForm", "简体中文 (GBK, 936)") },
    { 950, QT_TRANSLATE_NOOP("kessarin::TMainForm", "繁体中文 (Big5, 950)") },
    { 932, QT_TRANSLATE_NOOP("kessarin::TMainForm", "日文 (Shift-JIS, 932)") },
    { 949, QT_TRANSLATE_NOOP("kessarin::TMainForm", "韩文 (949)") },
    { 1250, QT_TRANSLATE_NOOP("kessarin::TMainForm", "中欧 (1250)") },
    { 1251, QT_TRANSLATE_NOOP("kessarin::TMainForm", "西里尔文 (1251)") },
    { 1252, QT_TRANSLATE_NOOP("kessarin::TMainForm", "西欧 (1252)") },
};

} // namespace

void TMainForm::BuildMenu()
{
    QMenu* file1 = menuBar()->addMenu(tr("文件(&F)"));
    file1->setObjectName(QStringLiteral("File1"));
    StartRecovery1 = file1->addAction(tr("开始修复"), this, &TMainForm::StartRecovery1Click);
    StartRecovery1->setObjectName(QStringLiteral("StartRecovery1"));
    CodePage1 = file1->addMenu(tr("文本编码(&E)"));
    CodePage1->setObjectName(QStringLiteral("CodePage1"));
    m_codePages = new QActionGroup(this);
    const unsigned localeCodePage = LocaleCodePage();
    // A copy, so the locale's page can be added and moved without touching the table.
    std::vector<CodePageChoice> choices(std::begin(kCodePageChoices), std::end(kCodePageChoices));
    // A locale's code page the list lacks (CP1253, say) comes first under its number.
    if (std::none_of(choices.begin(), choices.end(),
            [localeCodePage](const CodePageChoice& choice) { return choice.codePage == localeCodePage; }))
        choices.insert(choices.begin(), { localeCodePage, nullptr });
    // The locale's page moves to the front and the rest keep the table's order: with locale 1252
    // the menu reads 1252, 65001, 936, 950, 932, 949, 1250, 1251.
    std::stable_partition(choices.begin(), choices.end(),
        [localeCodePage](const CodePageChoice& choice) { return choice.codePage == localeCodePage; });
    for (const CodePageChoice& choice : choices) {
        // Pages IsCodePageSupported rejects are left out, the locale's included.
        if (!IsCodePageSupported(choice.codePage))
            continue;
        QString name = choice.name ? tr(choice.name) : QStringLiteral("CP%1").arg(choice.codePage);
        if (choice.codePage == localeCodePage)
            name = tr("%1 - 系统默认").arg(name);
        QAction* action = CodePage1->addAction(name);
        action->setCheckable(true);
        action->setData(choice.codePage);
        // The tick follows SystemCodePage, not the locale, so a page chosen earlier stays ticked;
        // if that page is not in the menu, nothing is ticked.
        action->setChecked(choice.codePage == SystemCodePage());
        // A QActionGroup is exclusive by default, so ticking one entry unticks the others.
        m_codePages->addAction(action);
        connect(action, &QAction::triggered, this,
            [this, codePage = choice.codePage] { ChooseCodePage(codePage); });
    }
    Recent1 = file1->addMenu(tr("最近的文件(&R)"));
    Recent1->setObjectName(QStringLiteral("Recent1"));
    file1->addSeparator();
    Close1 = file1->addAction(tr("退出 Kessarin"), this, &TMainForm::Close1Click);
    Close1->setObjectName(QStringLiteral("Close1"));
    QMenu* help1 = menuBar()->addMenu(tr("帮助(&H)"));
    help1->setObjectName(QStringLiteral("Help1"));
    Manual1 = help1->addAction(tr("使用说明(&M)"), this, &TMainForm::Manual1Click);
    Manual1->setObjectName(QStringLiteral("Manual1"));
    Manual1->setShortcut(QKeySequence::HelpContents);
    // With an application-wide context, the help key opens the manual from any of the
    // application's windows.
    Manual1->setShortcutContext(Qt::ApplicationShortcut);
    About1 = help1->addAction(tr("关于"), this, &TMainForm::About1Click);
    About1->setObjectName(QStringLiteral("About1"));
}

void TMainForm::Manual1Click()
{
    Dialogs().ShowMessage(this, ManualText());
}

QString TMainForm::ManualText()
{
    return tr("Kessarin 从受损的 Word 文档 (.doc) 中恢复文本和图片.\n\n"
              "第 1 步: 选择受损的文档.\n"
              "第 2 步: 选项.\n"
              "  \u2022 使用文档自身的结构恢复: 按文档的文件头和文本片段表读取全部文本, "
              "保留所有字符. 建议首先使用.\n"
              "  \u2022 支持嵌入图片恢复: 同时找出文档中的图片.\n"
              "  \u2022 文档内容为非英语的其它语言: 原始恢复查找 UTF-16 文本.\n"
              "  \u2022 使用恢复文档检索模式: 原始恢复把整个文件当作文本, 找到更多内容, 也有更多乱码.\n"
              "第 3 步: 预览恢复的文本; 按结构读出时显示其格式.\n"
              "第 4 步: 保存. 按结构读出时, 文本文件旁边另存一份 Word 文档 (.docx). "
              "不会在未经同意时覆盖任何文件.\n\n"
              "文本不理想时: 先取消结构选项改用原始恢复, 再试检索模式; "
              "中文等非英语文档在原始恢复时选择\u201c非英语\u201d选项. "
              "文件在损坏的磁盘上时, 先用 kessarin-cli rescue 复制出来.");
}

void TMainForm::ChooseCodePage(unsigned codePage)
{
    SetSystemCodePage(codePage);
    // The ticks are set again from each action's data, so the group matches the page even when
    // this is called other than from a click.
    for (QAction* action : m_codePages->actions())
        action->setChecked(action->data().toUInt() == codePage);
}

void TMainForm::StartRecovery1Click()
{
    // A second start during a run or a busy step would reset the wizard under it.
    if (m_runInProgress || m_steps.Busy())
        return;
    ResetWizard();
    BFileClick();
}

void TMainForm::Close1Click()
{
    close();
}

void TMainForm::About1Click()
{
    // The box lives on the stack and exec() blocks until it closes.
    TAboutBox box(this);
    box.LVersion->setText(tr("版本 2.20 (0720)"));
    box.LVersion->adjustSize();
    box.exec();
}

} // namespace kessarin
