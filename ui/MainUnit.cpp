#include "ui/MainUnit.h"

#include "app/RecoveryRun.h"
#include "app/SaveNames.h"
#include "pictures/ImgExtUnit.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"
#include "ui/Artwork.h"
#include "ui/Dialogs.h"
#include "ui/ImageUnit.h"
#include "ui/LocalPaths.h"
#include "ui/OptionsPage.h"
#include "ui/OutputMessages.h"
#include "ui/PreviewPage.h"
#include "ui/RepairStatusUnit.h"
#include "ui/SavePage.h"
#include "ui/SourcePage.h"
#include "ui/TextPreview.h"
#include "ui/UAbout.h"
#include "ui/WidgetKit.h"
#include "ui/WorkerWait.h"

#include <algorithm>
#include <unistd.h>

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace kessarin {

namespace {

// The exit code after SIGINT, SIGTERM, SIGHUP or SIGPIPE, as the command line gives.
constexpr int kSignalExitCode = 5;

// The step machine's texts, listed here for the translation tools.
[[maybe_unused]] const char* const kStepTexts[] = {
    QT_TRANSLATE_NOOP("TWizardSteps", "请选择您要修复的Word文档。"),
    QT_TRANSLATE_NOOP("TWizardSteps", "找不到您的文件。"),
    QT_TRANSLATE_NOOP("TWizardSteps", "Please click Next button to proceed"),
    QT_TRANSLATE_NOOP("TWizardSteps", "前进 >"),
    QT_TRANSLATE_NOOP("TWizardSteps", "Next >"),
    QT_TRANSLATE_NOOP("TWizardSteps", "Finish"),
};

QString StepText(const std::string& text)
{
    return QCoreApplication::translate("TWizardSteps", text.c_str());
}

QString Trimmed(const QString& text)
{
    return ToQPath(TrimControl(FromQPath(text)));
}

// Qt spells the dialogs' filter with ";;"; "*" stands for all files, since "*.*" would hide
// files without an extension here.
QString WordFilter()
{
    return TMainForm::tr("Word 文档 (*.doc);;所有文件 (*)");
}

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

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MainForm"));
    InstallSynchronizeHandler();
    BuildWindow();
    BuildMenu();
    BuildKeys();
    // FormCreate: page 1, step 1, empty results.
    RecoveredStream.Clear();
    PictureList.clear();
    ApplyView();
    setWindowTitle(QStringLiteral("Kessarin v2.20 build 0720"));
}

TMainForm::~TMainForm()
{
    m_statusForm.reset();
    RecoveredStream.Release();
    PictureList.clear();
    RemoveSynchronizeHandler();
}

void TMainForm::BuildWindow()
{
    setFont(artwork::UiFont());
    setAcceptDrops(true);
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(507, 344);
    setCentralWidget(client);

    auto* bTop = new QFrame(client);
    bTop->setObjectName(QStringLiteral("BTop"));
    bTop->setGeometry(0, 0, 507, 1);
    bTop->setFrameStyle(QFrame::HLine | QFrame::Plain);

    Panel1 = new QFrame(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 1, 507, 49);
    kit::MakeWhite(Panel1);
    kit::MakeIcon(Panel1, artwork::ProgramIcon(32), 7, 7)->setObjectName(QStringLiteral("Image1"));
    Label6 = kit::MakeLabel(Panel1, "Label6", QStringLiteral("Kessarin"), 43, 8);
    Label6->setFont(artwork::UiFont(11, true));
    Label6->adjustSize();
    Label4 = kit::MakeLabel(Panel1, "Label4", tr("修复受损的 Microsoft Word 文档"), 43, 21);
    // The logo's box reaches past the window's right edge; its mark sits in the visible part.
    QPixmap logo = artwork::ProgramIcon(32);
    logo.fill(Qt::transparent);
    {
        QPainter painter(&logo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, 5);
        painter.scale(18.0 / 32, 22.0 / 32);
        artwork::DrawProgramIcon(painter, QRectF(0, 0, 32, 32));
    }
    kit::MakeIcon(Panel1, logo, 486, 5)->setObjectName(QStringLiteral("ImgLogo"));

    kit::MakeLine(client, "Bevel1", 0, 50, 507, 2);

    PLogo = new QLabel(client);
    PLogo->setObjectName(QStringLiteral("PLogo"));
    PLogo->setGeometry(7, 57, 120, 240);
    PLogo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PLogo->setLineWidth(1);
    kit::MakeWhite(PLogo);
    PLogo->setPixmap(artwork::SidePicture(118, 238));

    Page1 = new TSourcePage;
    Page2 = new TOptionsPage;
    Page3 = new TPreviewPage;
    Page4 = new TSavePage;
    EFilename = Page1->EFilename;
    BFile = Page1->BFile;
    CEnglish = Page2->CEnglish;
    LImage = Page2->LImage;
    CMax = Page2->CMax;
    CStructure = Page2->CStructure;
    MRich = Page3->MRich;
    PMax = Page3->PMax;
    PImage = Page3->PImage;
    LImgCount = Page3->LImgCount;
    BImage = Page3->BImage;
    ESaveFile = Page4->ESaveFile;
    BSave = Page4->BSave;
    LLog = Page4->LLog;
    LSaving = Page4->LSaving;
    BOpenFolder = Page4->BOpenFolder;
    connect(BFile, &QToolButton::clicked, this, &TMainForm::BFileClick);
    connect(BImage, &QPushButton::clicked, this, &TMainForm::BImageClick);
    connect(BSave, &QToolButton::clicked, this, &TMainForm::BSaveClick);
    connect(BOpenFolder, &QPushButton::clicked, this, &TMainForm::BOpenFolderClick);

    PC = new QTabWidget(client);
    PC->setObjectName(QStringLiteral("PC"));
    PC->setGeometry(131, 56, 370, 241);
    PC->addTab(Page1, tr("步骤 - 1"));
    PC->addTab(Page2, tr("步骤 - 2"));
    PC->addTab(Page3, tr("步骤 - 3"));
    PC->addTab(Page4, tr("保存"));
    PC->tabBar()->setFocusPolicy(Qt::NoFocus);
    PC->tabBar()->installEventFilter(this);
    connect(PC, &QTabWidget::currentChanged, this, [this](int index) {
        // Keys and other routes the tab bar's filter does not see land here: undo them.
        if (m_ownPageChange || index == m_steps.Page() - 1)
            return;
        m_ownPageChange = true;
        PC->setCurrentIndex(m_steps.Page() - 1);
        m_ownPageChange = false;
        PCChanging();
    });

    kit::MakeLine(client, "Bevel2", 3, 304, 497, 2);
    BBack = kit::MakeButton(client, "BBack", tr("< 返回"), 248, 313, 75, 25);
    BNext = kit::MakeButton(client, "BNext", StepText(wizard_text::NextFirst), 328, 313, 75, 25);
    BClose = kit::MakeButton(client, "BClose", tr("关闭"), 422, 313, 75, 25);
    BNext->setDefault(true);
    connect(BBack, &QPushButton::clicked, this, &TMainForm::BBackClick);
    connect(BNext, &QPushButton::clicked, this, &TMainForm::BNextClick);
    connect(BClose, &QPushButton::clicked, this, &TMainForm::BCloseClick);

    // Through each page, then the buttons.
    setTabOrder(BFile, CEnglish);
    setTabOrder(CStructure, MRich);
    setTabOrder(BImage, ESaveFile);
    setTabOrder(BOpenFolder, BBack);
    setTabOrder(BBack, BNext);
    setTabOrder(BNext, BClose);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(507 / 2, 360 / 2));
}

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
    setFixedSize(507, 344 + menuBar()->sizeHint().height());
}

void TMainForm::BuildKeys()
{
    for (int key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, &TMainForm::PressDefaultButton);
    }
    // The captions stay as they are; Alt with the first letter of the English words works.
    const std::pair<QPushButton*, QKeySequence> keys[] = {
        { BBack, QKeySequence(Qt::ALT | Qt::Key_B) },
        { BNext, QKeySequence(Qt::ALT | Qt::Key_N) },
        { BClose, QKeySequence(Qt::ALT | Qt::Key_C) },
    };
    for (const auto& [button, sequence] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, button, [target = button] {
            if (target->isEnabled() && target->isVisible())
                target->animateClick();
        });
        button->setToolTip(sequence.toString(QKeySequence::NativeText));
    }
}

void TMainForm::PressDefaultButton()
{
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QPushButton* button = focused && focused->window() == this ? focused : BNext;
    if (button->isEnabled() && button->isVisible())
        button->click();
}

bool TMainForm::NameSourceFile(const QString& path)
{
    if (m_runInProgress || m_steps.Busy())
        return false;
    if (m_steps.Page() != 1)
        ResetWizard();
    EFilename->setText(QFileInfo(path).absoluteFilePath());
    return true;
}

void TMainForm::ChooseCodePage(unsigned codePage)
{
    SetSystemCodePage(codePage);
    for (QAction* action : m_codePages->actions())
        action->setChecked(action->data().toUInt() == codePage);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_runInProgress && !m_steps.Busy() && !TSourcePage::LocalFileOf(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QString path = TSourcePage::LocalFileOf(*event->mimeData());
    if (!path.isEmpty() && NameSourceFile(path)) {
        event->acceptProposedAction();
        activateWindow();
    }
}

// ---- the step machine's view --------------------------------------------------------------

std::string TMainForm::SourceNameText()
{
    return FromQPath(EFilename->text());
}

bool TMainForm::SourceExists(const std::string& path)
{
    return FileExists(path);
}

void TMainForm::ShowMessage(const std::string& text)
{
    Dialogs().ShowMessage(this, StepText(text));
}

void TMainForm::ApplyView()
{
    m_ownPageChange = true;
    PC->setCurrentIndex(m_steps.Page() - 1);
    m_ownPageChange = false;
    BBack->setEnabled(m_steps.BackEnabled());
    BNext->setEnabled(m_steps.NextEnabled());
    BNext->setText(StepText(m_steps.NextCaption()));
    if (m_shownPage != m_steps.Page()) {
        m_shownPage = m_steps.Page();
        // Each page starts with its first control, so the keyboard goes on from there.
        QWidget* first[] = { EFilename, CEnglish->isEnabled() ? CEnglish : LImage, MRich, ESaveFile };
        first[m_shownPage - 1]->setFocus(Qt::OtherFocusReason);
    }
}

void TMainForm::PreparePreview()
{
    if (m_lastResult)
        Page3->ShowRunResult(*m_lastResult, ChosenOptions(), PictureList.size());
}

bool TMainForm::HasTextToSave()
{
    return RecoveredStream.Size() > 0;
}

std::vector<std::string> TMainForm::SaveFallbackFolders()
{
    std::vector<std::string> folders;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        folders.push_back(FromQPath(documents));
    folders.push_back(FromQPath(QDir::homePath()));
    return folders;
}

void TMainForm::PrepareSavePage(const TDefaultTarget& defaultTarget)
{
    LSaving->hide();
    LLog->clear();
    BOpenFolder->hide();
    ESaveFile->setText(ToQPath(defaultTarget.Path));
    Page4->ShowTargetNote(defaultTarget.InSourceFolder
            ? QString()
            : tr("受损文件所在的文件夹不能写入, 所以建议保存在 %1 中.")
                  .arg(ToQPath(FolderPart(defaultTarget.Path))));
}

TRecoveryOptions TMainForm::ChosenOptions() const
{
    TRecoveryOptions options;
    options.EnglishText = !CEnglish->isChecked();
    options.SearchMode = CMax->isChecked();
    options.Pictures = LImage->isChecked();
    options.Structure = CStructure->isChecked();
    return options;
}

void TMainForm::ChangeStep(bool forward)
{
    m_steps.ChangeStep(forward);
}

void TMainForm::SetButtons(bool backEnabled, bool nextEnabled)
{
    m_steps.SetButtons(backEnabled, nextEnabled);
}

void TMainForm::ResetWizard()
{
    m_steps.ResetWizard();
}

// ---- handlers ------------------------------------------------------------------------------

void TMainForm::BNextClick()
{
    try {
        ChangeStep(true);
    } catch (const std::exception& error) {
        Dialogs().ShowError(this, QString::fromLocal8Bit(error.what()));
    }
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        if (m_endedBySignal)
            QCoreApplication::exit(kSignalExitCode);
        else
            close();
    }
}

void TMainForm::BBackClick()
{
    try {
        ChangeStep(false);
    } catch (const std::exception& error) {
        Dialogs().ShowError(this, QString::fromLocal8Bit(error.what()));
    }
}

void TMainForm::BCloseClick()
{
    if (Dialogs().AskYesNo(this, tr("确认要退出 Kessarin 吗？"), TDialogs::Icon::None))
        close();
}

void TMainForm::Close1Click()
{
    close();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (m_runInProgress) {
        // Not while a run works: it is stopped where it can be, and the window closes after it.
        event->ignore();
        CloseAfterRun();
        return;
    }
    event->accept();
}

void TMainForm::CloseAfterRun()
{
    if (!m_closeAfterRun)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    m_closeAfterRun = true;
    if (m_statusForm) {
        // The copy and the analysis stop at their next step; a recovery under way finishes.
        if (m_statusForm->Stage <= 2)
            m_repairStop = true;
        // A hidden status window lets the run end without waiting for its OK.
        m_statusForm->hide();
    }
}

void TMainForm::EndOnSignal()
{
    m_endedBySignal = true;
    if (m_runInProgress) {
        // Leaving the run's waits early would strand its workers: let it end, then close.
        CloseAfterRun();
        return;
    }
    QCoreApplication::exit(kSignalExitCode);
}

void TMainForm::StartRecovery1Click()
{
    if (m_runInProgress || m_steps.Busy())
        return;
    ResetWizard();
    BFileClick();
}

void TMainForm::BFileClick()
{
    const QString chosen = Dialogs().ChooseOpenFile(this, WordFilter());
    if (!chosen.isEmpty())
        EFilename->setText(Trimmed(chosen));
}

void TMainForm::BSaveClick()
{
    const QString chosen
        = Dialogs().ChooseSaveFile(this, WordFilter(), Trimmed(ESaveFile->text()), QStringLiteral("DOC"));
    if (!chosen.isEmpty())
        ESaveFile->setText(Trimmed(chosen));
}

void TMainForm::BImageClick()
{
    ShowPictureViewer();
}

void TMainForm::BOpenFolderClick()
{
    OpenSaved(FolderPart(TargetFileName));
}

void TMainForm::OpenSaved(const std::string& path)
{
    if (Dialogs().OpenWithDesktop(ToQPath(path)))
        return;
    Dialogs().ShowMessage(this, CannotOpenText(path, FolderPart(TargetFileName)));
}

void TMainForm::SetAsideUnsaved(std::vector<TMovedPicture>& pictures)
{
    std::vector<std::string> before;
    for (const TMovedPicture& picture : pictures)
        before.push_back(picture.Temporary);
    const std::string folder = SetAsideUnsavedPictures(pictures);
    if (folder.empty())
        return;
    // Pictures set aside by an earlier failed save have moved on: their folder is left empty.
    if (!m_unsavedPicturesFolder.empty() && m_unsavedPicturesFolder != folder)
        ::rmdir(m_unsavedPicturesFolder.c_str());
    m_unsavedPicturesFolder = folder;
    // A later save takes them from where they wait now.
    for (std::size_t index = 0; index < pictures.size(); ++index)
        std::replace(PictureList.begin(), PictureList.end(), before[index], pictures[index].Temporary);
}

void TMainForm::ShowPictureViewer()
{
    TImageForm viewer(this);
    viewer.SetPictures(PictureList);
    viewer.exec();
}

void TMainForm::About1Click()
{
    TAboutBox box(this);
    box.LVersion->setText(QStringLiteral("Version 2.20 Build 0720"));
    box.LVersion->adjustSize();
    box.exec();
}

void TMainForm::MRichSelectionChange()
{
    // The preview has no selection to collapse: its text cannot be selected.
}

bool TMainForm::PCChanging()
{
    Dialogs().ShowMessage(this, StepText(wizard_text::UseNextButton));
    return false;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PC->tabBar()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const int tab = PC->tabBar()->tabAt(mouse->position().toPoint());
            if (tab >= 0 && tab != PC->currentIndex())
                PCChanging();
            return true;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- the recovery run ----------------------------------------------------------------------

namespace {

// The wizard's side of a run: the status window follows the stages and the engine's progress,
// the waits keep the windows live, and its Stop button stops the copy.
class TWizardRun final : public TRecoveryFront {
public:
    TWizardRun(TMainForm& form, TStatusForm& status)
        : m_form(form)
        , m_status(status)
    {
    }

    void WorkFileMade(const std::string& path) override { m_form.WorkFileName = path; }

    void StageBegins(TRecoveryStage stage) override
    {
        switch (stage) {
        case TRecoveryStage::Reading:
            m_status.SetLineBegun(m_status.L1, true);
            m_status.I1->setPixmap(m_status.S2->pixmap());
            break;
        case TRecoveryStage::Analysis:
            m_status.Stage = 2;
            m_status.SetLineBegun(m_status.L2, true);
            m_status.I2->setPixmap(m_status.S2->pixmap());
            break;
        case TRecoveryStage::Recovery:
            m_status.Stage = 3;
            m_status.SetLineBegun(m_status.L3, true);
            m_status.I3->setPixmap(m_status.S2->pixmap());
            break;
        case TRecoveryStage::Done:
            m_status.SetLineBegun(m_status.L4, true);
            m_status.I4->setPixmap(m_status.S2->pixmap());
            m_status.Stage = 4;
            m_status.BOK->setText(QStringLiteral("OK"));
            WaitUntil([this] { return !m_status.isVisible(); });
            break;
        }
    }

    void Wait(const std::function<bool()>& finished, const std::function<void()>& eachPass) override
    {
        WaitUntil(finished, eachPass);
    }

    void CopyProgress(int position, std::uint64_t, std::uint64_t) override
    {
        m_status.PBar1->setValue(position);
    }
    void StageProgress(TRecoveryStage stage, int percent) override
    {
        if (stage == TRecoveryStage::Analysis)
            m_status.PBar2->setValue(percent);
        else if (stage == TRecoveryStage::Recovery)
            m_status.PBar3->setValue(percent);
    }
    bool StopRequested() override { return m_form.RepairStop(); }
    void TextReady(const TMemoryStream&) override { m_form.LoadPreview(); }

private:
    TMainForm& m_form;
    TStatusForm& m_status;
};

} // namespace

void TMainForm::RunRecovery()
{
    m_runInProgress = true;
    StartRecovery1->setEnabled(false);
    CodePage1->setEnabled(false);
    Page2->SetLocked(true);
    RecoveredStream.Clear();
    m_repairStop = false;

    m_statusForm = std::make_unique<TStatusForm>(this);
    TStatusForm& status = *m_statusForm;
    status.StopRequested = [this] { m_repairStop = true; };
    for (QLabel* line : { status.L1, status.L2, status.L3, status.L4 })
        status.SetLineBegun(line, false);
    for (QProgressBar* bar : { status.PBar1, status.PBar2, status.PBar3 })
        bar->setValue(0);
    for (QLabel* icon : { status.I1, status.I2, status.I3, status.I4 })
        icon->setPixmap(status.S1->pixmap());
    status.BOK->setText(QStringLiteral("Stop"));
    status.Stage = 1;
    status.ShowCentredOverOwner();

    auto cleanUp = [this] {
        m_statusForm.reset();
        StartRecovery1->setEnabled(true);
        CodePage1->setEnabled(true);
        Page2->SetLocked(false);
        m_runInProgress = false;
        if (m_closeAfterRun)
            QApplication::restoreOverrideCursor();
    };

    TRecoveryResult result;
    try {
        TWizardRun front(*this, status);
        result = RecoverDocument(SourceFileName(), ChosenOptions(), RecoveredStream, front);
        if (result.Stopped) {
            // A stopped run has no text: page 3 must not show an earlier run's, nor count the
            // pictures of the part copied before the stop, which are not saved either.
            MRich->clear();
            PictureList.clear();
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    m_lastResult = std::make_unique<TRecoveryResult>(result);
    if (!result.PicturesNotKept.empty())
        Dialogs().ShowMessage(this, PicturesNotKeptText(result.PicturesNotKept));
}

void TMainForm::LoadPreview()
{
    try {
        RecoveredStream.SetPosition(0);
        // A copy: the stream stays as it is for the save. The view splits the lines itself and
        // decodes only what it shows.
        const auto size = static_cast<std::size_t>(RecoveredStream.Size());
        MRich->setText(size == 0 ? std::string()
                                 : std::string(reinterpret_cast<const char*>(RecoveredStream.Data()), size));
    } catch (...) {
        // A preview that cannot be filled leaves the run's result as it is.
    }
}

// ---- the save step -------------------------------------------------------------------------

bool TMainForm::SaveResults()
{
    SetButtons(false, true);
    BOpenFolder->hide();
    TargetFileName = TrimControl(FromQPath(ESaveFile->text()));
    const QString cancelled = tr("已取消。");
    // An empty text is never written, least of all over an earlier good result.
    if (!HasTextToSave()) {
        Page4->ShowSaving(cancelled, false);
        return false;
    }
    Page4->ShowSaving(tr("保存修复过的文件 ..."), true);

    const std::vector<std::string> inputs { SourceFileName() };
    TSavePlan plan = PlanSave(TargetFileName, LImage->isChecked() ? PictureList : std::vector<std::string>());
    // Names no answer can free are refused before the question; the others are named in it.
    QStringList existing;
    std::vector<std::string> existingPaths;
    for (const OutputCheck& check : CheckSavePlan(plan, inputs)) {
        if (IsRefused(check.Problem)) {
            Dialogs().ShowMessage(this, RefusalText(check));
            Page4->ShowSaving(cancelled, false);
            return false;
        }
        if (check.Problem == OutputProblem::Exists) {
            existing << ToQPath(NamePart(check.Path));
            existingPaths.push_back(check.Path);
        }
    }
    if (!existing.isEmpty()) {
        QString question = tr("目标文件已存在，您要覆盖吗？");
        const bool onlyTheText = existing.size() == 1 && FileExists(TargetFileName);
        if (!onlyTheText)
            question += QStringLiteral("\n\n") + existing.join(QStringLiteral("\n"));
        if (!Dialogs().AskBeforeReplacing(this, question)) {
            Page4->ShowSaving(cancelled, false);
            return false;
        }
        // Only what the question named: a file that appears meanwhile is not replaced.
        for (const std::string& path : existingPaths)
            plan.Replaces(path);
    }

    std::vector<TMovedPicture> moved;
    try {
        moved = SaveRecovery(RecoveredStream, plan, inputs);
    } catch (const OutputRefused& refused) {
        Dialogs().ShowMessage(this, RefusalText(refused.Check()));
        Page4->ShowSaving(cancelled, false);
        return false;
    } catch (const SystemError& error) {
        // Nothing cut off is left at the name; the pictures wait under their names.
        std::vector<TMovedPicture> waiting = UnsavedPictures(plan);
        SetAsideUnsaved(waiting);
        Dialogs().ShowError(
            this, SaveFailedText(TargetFileName, error.Code(), plan.Pictures.size(), m_unsavedPicturesFolder));
        Page4->ShowSaving(tr("保存失败。"), false);
        return false;
    }

    LLog->addItem(ToQPath(NamePart(TargetFileName)));
    Page4->ShowSaving(tr("已完成。"), true);
    BOpenFolder->show();
    std::size_t notMoved = 0;
    for (const TMovedPicture& picture : moved) {
        QString entry = ToQPath(NamePart(picture.Path));
        if (!picture.Moved) {
            entry += tr(" (保存失败)");
            ++notMoved;
        }
        LLog->addItem(entry);
    }
    if (notMoved > 0) {
        SetAsideUnsaved(moved);
        Dialogs().ShowMessage(this, PicturesNotSavedText(notMoved, m_unsavedPicturesFolder));
    } else if (!plan.Pictures.empty() && !m_unsavedPicturesFolder.empty()) {
        // Every picture an earlier failed save set aside is in place now.
        ::rmdir(m_unsavedPicturesFolder.c_str());
        if (PrivateTempDirKept())
            KeepPrivateTempDir(false);
        m_unsavedPicturesFolder.clear();
    }

    if (Dialogs().AskYesNo(this, tr("文档修复完毕，您要打开吗？"), TDialogs::Icon::None))
        OpenSaved(TargetFileName);
    return true;
}

} // namespace kessarin
