#include "ui/MainUnit.h"

#include "platform/CodePage.h"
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
    std::vector<CodePageChoice> choices(std::begin(kCodePageChoices), std::end(kCodePageChoices));
    // A locale's code page the list lacks (CP1253, say) comes first under its number.
    if (std::none_of(choices.begin(), choices.end(),
            [localeCodePage](const CodePageChoice& choice) { return choice.codePage == localeCodePage; }))
        choices.insert(choices.begin(), { localeCodePage, nullptr });
    std::stable_partition(choices.begin(), choices.end(),
        [localeCodePage](const CodePageChoice& choice) { return choice.codePage == localeCodePage; });
    for (const CodePageChoice& choice : choices) {
        if (!IsCodePageSupported(choice.codePage))
            continue;
        QString name = choice.name ? tr(choice.name) : QStringLiteral("CP%1").arg(choice.codePage);
        if (choice.codePage == localeCodePage)
            name = tr("%1 - 系统默认").arg(name);
        QAction* action = CodePage1->addAction(name);
        action->setCheckable(true);
        action->setData(choice.codePage);
        action->setChecked(choice.codePage == SystemCodePage());
        m_codePages->addAction(action);
        connect(action, &QAction::triggered, this,
            [this, codePage = choice.codePage] { ChooseCodePage(codePage); });
    }
    file1->addSeparator();
    Close1 = file1->addAction(tr("退出 Kessarin"), this, &TMainForm::Close1Click);
    Close1->setObjectName(QStringLiteral("Close1"));
    QMenu* help1 = menuBar()->addMenu(tr("帮助(&H)"));
    help1->setObjectName(QStringLiteral("Help1"));
    About1 = help1->addAction(tr("关于"), this, &TMainForm::About1Click);
    About1->setObjectName(QStringLiteral("About1"));
}

void TMainForm::ChooseCodePage(unsigned codePage)
{
    SetSystemCodePage(codePage);
    for (QAction* action : m_codePages->actions())
        action->setChecked(action->data().toUInt() == codePage);
}

void TMainForm::StartRecovery1Click()
{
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
    TAboutBox box(this);
    box.LVersion->setText(tr("版本 2.20 (0720)"));
    box.LVersion->adjustSize();
    box.exec();
}

} // namespace kessarin
