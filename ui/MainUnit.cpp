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
#include "ui/OutputMessages.h"
#include "ui/RepairStatusUnit.h"
#include "ui/TextPreview.h"
#include "ui/UAbout.h"
#include "ui/WorkerWait.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kessarin {

namespace {

const QString kCaption = QStringLiteral("Kessarin v2.20 build 0720");
// The exit code after SIGINT, SIGTERM, SIGHUP or SIGPIPE, as the command line gives.
constexpr int kSignalExitCode = 5;
// Qt spells the dialogs' filter with ";;"; "*" stands for all files, since "*.*" would hide
// files without an extension here.
const QString kWordFilter = QStringLiteral("Word 文档 (*.doc);;所有文件 (*)");

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

QString Trimmed(const QString& text)
{
    return ToQPath(TrimControl(FromQPath(text)));
}

void MakeWhite(QWidget* widget)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLabel* MakeIcon(QWidget* parent, const QPixmap& picture, int x, int y)
{
    auto* icon = new QLabel(parent);
    icon->setGeometry(x, y, picture.width(), picture.height());
    icon->setPixmap(picture);
    return icon;
}

QFrame* MakeLine(QWidget* parent, const char* name, int x, int y, int width, int height)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(x, y, width, height);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    return line;
}

QPushButton* MakeButton(
    QWidget* parent, const char* name, const QString& text, int x, int y, int width, int height)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, width, height);
    return button;
}

QToolButton* MakeBrowseButton(QWidget* parent, const char* name, const QString& hint, artwork::Small glyph,
    int x, int y, int width, int height)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, width, height);
    button->setIcon(QIcon(artwork::SmallIcon(glyph)));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    return button;
}

// A page's content: one panel that fills the page.
QFrame* FillPage(QWidget* page, bool white)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(page);
    if (white)
        MakeWhite(panel);
    layout->addWidget(panel);
    return panel;
}

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MainForm"));
    InstallSynchronizeHandler();
    BuildWindow();
    // FormCreate: page 1, step 1, empty results.
    RecoveredStream.Clear();
    PictureList.clear();
    ApplyView();
    setWindowTitle(kCaption);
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
    MakeWhite(Panel1);
    MakeIcon(Panel1, artwork::ProgramIcon(32), 7, 7)->setObjectName(QStringLiteral("Image1"));
    Label6 = MakeLabel(Panel1, "Label6", QStringLiteral("Kessarin"), 43, 8);
    Label6->setFont(artwork::UiFont(11, true));
    Label6->adjustSize();
    Label4 = MakeLabel(Panel1, "Label4", QStringLiteral("修复受损的 Microsoft Word 文档"), 43, 21);
    // The logo's box reaches past the window's right edge; its mark sits in the visible part.
    QPixmap logo(32, 32);
    logo.fill(Qt::transparent);
    {
        QPainter painter(&logo);
        painter.drawPixmap(QRect(0, 5, 18, 22), artwork::ProgramIcon(32));
    }
    MakeIcon(Panel1, logo, 486, 5)->setObjectName(QStringLiteral("ImgLogo"));

    MakeLine(client, "Bevel1", 0, 50, 507, 2);

    PLogo = new QLabel(client);
    PLogo->setObjectName(QStringLiteral("PLogo"));
    PLogo->setGeometry(7, 57, 120, 240);
    PLogo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PLogo->setLineWidth(1);
    MakeWhite(PLogo);
    PLogo->setScaledContents(true);
    PLogo->setPixmap(artwork::SidePicture(118, 238));

    PC = new QTabWidget(client);
    PC->setObjectName(QStringLiteral("PC"));
    PC->setGeometry(131, 56, 370, 241);
    PC->addTab(BuildPage1(), QStringLiteral("步骤 - 1"));
    PC->addTab(BuildPage2(), QStringLiteral("步骤 - 2"));
    PC->addTab(BuildPage3(), QStringLiteral("步骤 - 3"));
    PC->addTab(BuildPage4(), QStringLiteral("保存"));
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

    MakeLine(client, "Bevel2", 3, 304, 497, 2);
    BBack = MakeButton(client, "BBack", QStringLiteral("< 返回"), 248, 313, 75, 25);
    BNext = MakeButton(client, "BNext", Utf8(wizard_text::NextFirst), 328, 313, 75, 25);
    BClose = MakeButton(client, "BClose", QStringLiteral("关闭"), 422, 313, 75, 25);
    BNext->setDefault(true);
    connect(BBack, &QPushButton::clicked, this, &TMainForm::BBackClick);
    connect(BNext, &QPushButton::clicked, this, &TMainForm::BNextClick);
    connect(BClose, &QPushButton::clicked, this, &TMainForm::BCloseClick);

    QMenu* file1 = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file1->setObjectName(QStringLiteral("File1"));
    StartRecovery1 = file1->addAction(QStringLiteral("开始修复"), this, &TMainForm::StartRecovery1Click);
    StartRecovery1->setObjectName(QStringLiteral("StartRecovery1"));
    file1->addSeparator();
    Close1 = file1->addAction(QStringLiteral("退出 Kessarin"), this, &TMainForm::Close1Click);
    Close1->setObjectName(QStringLiteral("Close1"));
    QMenu* help1 = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help1->setObjectName(QStringLiteral("Help1"));
    About1 = help1->addAction(QStringLiteral("关于"), this, &TMainForm::About1Click);
    About1->setObjectName(QStringLiteral("About1"));

    setFixedSize(507, 344 + menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

QWidget* TMainForm::BuildPage1()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    QFrame* panel = FillPage(page, true);
    MakeIcon(panel, artwork::SmallIcon(artwork::Small::Document), 14, 31);
    MakeLabel(panel, "Label1", QStringLiteral("选择要修复的受损 Word 文档"), 33, 33);
    EFilename = new QLineEdit(panel);
    EFilename->setObjectName(QStringLiteral("EFilename"));
    EFilename->setGeometry(16, 56, 313, 21);
    BFile = MakeBrowseButton(panel, "BFile", QStringLiteral("点击浏览按钮查找要修复的文件"),
        artwork::Small::Folder, 329, 54, 23, 22);
    connect(BFile, &QToolButton::clicked, this, &TMainForm::BFileClick);
    MakeIcon(panel, artwork::SmallIcon(artwork::Small::Info), 14, 178);
    MakeLabel(
        panel, "Label7", QStringLiteral("支持 MS Word 6.0, Word95/97, Word2000, Word XP/2003"), 35, 180);
    return page;
}

QWidget* TMainForm::BuildPage2()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    QFrame* panel = FillPage(page, false);
    MakeIcon(panel, artwork::SmallIcon(artwork::Small::Options), 8, 4);
    MakeLabel(panel, "Label2", QStringLiteral("恢复选项"), 28, 6);
    auto* options = new QFrame(panel);
    options->setObjectName(QStringLiteral("OptionsPanel"));
    options->setGeometry(8, 24, 345, 177);
    MakeWhite(options);

    auto makeOption = [options](const char* name, const QString& text, int y) {
        auto* box = new QCheckBox(text, options);
        box->setObjectName(QString::fromLatin1(name));
        box->move(8, y);
        box->adjustSize();
        box->setChecked(false);
        return box;
    };
    auto explain = [options](const char* name, const QString& text, int y) {
        QLabel* label = MakeLabel(options, name, text, 26, y);
        label->setPalette([&] {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, QColor(64, 64, 64));
            return palette;
        }());
        return label;
    };
    CEnglish = makeOption("CEnglish", QStringLiteral("文档内容为非英语的其它语言"), 6);
    explain("Label9", QStringLiteral("如果你的文档文本为非英文语言, 选择此设置. "), 24);
    LImage = makeOption("LImage", QStringLiteral("支持嵌入图片恢复"), 44);
    explain("Label11", QStringLiteral("要恢复文档中的图片, 选择此设置."), 62);
    CMax = makeOption("CMax", QStringLiteral("使用恢复文档检索模式"), 80);
    QLabel* label10 = explain("Label10",
        QStringLiteral("仅在未使用此选项进行的尝试恢复,无法找到你需要的内容时使用此设置.此恢复方式"
                       "可能会发现更多的内容,同时也有可能产生很多垃圾字符.此选项不建议在首次尝试恢"
                       "复时使用. "),
        98);
    label10->setWordWrap(true);
    label10->setGeometry(26, 98, 313, 72);
    label10->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTabOrder(CEnglish, CMax);
    setTabOrder(CMax, LImage);
    return page;
}

QWidget* TMainForm::BuildPage3()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    QFrame* panel = FillPage(page, false);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new QFrame(panel);
    strip->setFixedHeight(25);
    MakeIcon(strip, artwork::SmallIcon(artwork::Small::Preview), 6, 4);
    MakeLabel(strip, "Label8", QStringLiteral("预览修复的文件"), 27, 6);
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
    MakeIcon(PMax, artwork::SmallIcon(artwork::Small::Hint), 6, 8);
    QLabel* label12 = MakeLabel(PMax, "Label12",
        QStringLiteral("如果无法找到所需内容, 返回第 2 步并启用文档恢复模式选项. "
                       "Kessarin 将尝试恢复更多内容!"),
        26, 2);
    label12->setWordWrap(true);
    label12->setGeometry(26, 2, 330, 28);
    PMax->hide();
    column->addWidget(PMax);

    PImage = new QFrame(panel);
    PImage->setObjectName(QStringLiteral("PImage"));
    PImage->setFixedHeight(27);
    MakeIcon(PImage, artwork::SmallIcon(artwork::Small::Pictures), 6, 6);
    LImgCount = MakeLabel(PImage, "LImgCount", QString(), 26, 8);
    BImage = MakeButton(PImage, "BImage", QStringLiteral("预览图片"), 224, 5, 130, 20);
    connect(BImage, &QPushButton::clicked, this, &TMainForm::BImageClick);
    column->addWidget(PImage);
    return page;
}

QWidget* TMainForm::BuildPage4()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet4"));
    QFrame* panel = FillPage(page, true);
    MakeLabel(panel, "Label3", QStringLiteral("请指定目标文件名:"), 16, 16);
    ESaveFile = new QLineEdit(panel);
    ESaveFile->setObjectName(QStringLiteral("ESaveFile"));
    ESaveFile->setGeometry(16, 56, 313, 21);
    BSave = MakeBrowseButton(
        panel, "BSave", QStringLiteral("点击浏览并指定文件名保存"), artwork::Small::Save, 329, 55, 24, 21);
    connect(BSave, &QToolButton::clicked, this, &TMainForm::BSaveClick);
    LLog = new QListWidget(panel);
    LLog->setObjectName(QStringLiteral("LLog"));
    LLog->setGeometry(16, 88, 313, 97);
    LLog->setFrameShape(QFrame::NoFrame);
    LLog->setSelectionMode(QAbstractItemView::NoSelection);
    LSaving = MakeLabel(panel, "LSaving", QString(), 15, 192);
    LSaving->hide();
    return page;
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
    Dialogs().ShowMessage(this, QString::fromStdString(text));
}

void TMainForm::ApplyView()
{
    m_ownPageChange = true;
    PC->setCurrentIndex(m_steps.Page() - 1);
    m_ownPageChange = false;
    BBack->setEnabled(m_steps.BackEnabled());
    BNext->setEnabled(m_steps.NextEnabled());
    BNext->setText(QString::fromStdString(m_steps.NextCaption()));
}

void TMainForm::PreparePreview()
{
    if (PictureList.empty()) {
        PImage->hide();
    } else {
        LImgCount->setText(QStringLiteral("Total %1 Embedded Pictures Found").arg(PictureList.size()));
        LImgCount->adjustSize();
        PImage->show();
    }
    PMax->setVisible(!CMax->isChecked());
}

void TMainForm::PrepareSavePage(const std::string& defaultTarget)
{
    LSaving->hide();
    LLog->clear();
    ESaveFile->setText(ToQPath(defaultTarget));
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
    if (Dialogs().AskYesNo(this, QStringLiteral("确认要退出 Kessarin 吗？"), TDialogs::Icon::None))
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
    m_closeAfterRun = true;
    if (m_statusForm) {
        if (m_statusForm->Stage == 1)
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
    const QString chosen = Dialogs().ChooseOpenFile(this, kWordFilter);
    if (!chosen.isEmpty())
        EFilename->setText(Trimmed(chosen));
}

void TMainForm::BSaveClick()
{
    const QString chosen
        = Dialogs().ChooseSaveFile(this, kWordFilter, Trimmed(ESaveFile->text()), QStringLiteral("DOC"));
    if (!chosen.isEmpty())
        ESaveFile->setText(Trimmed(chosen));
}

void TMainForm::BImageClick()
{
    ShowPictureViewer();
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
    Dialogs().ShowMessage(this, Utf8(wizard_text::UseNextButton));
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

// The wizard's side of a run: the status window follows the stages, the waits keep the windows
// live, and its Stop button stops the copy.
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
            TStatusForm::SetLineColour(m_status.L1, true);
            m_status.I1->setPixmap(m_status.S2->pixmap());
            break;
        case TRecoveryStage::Analysis:
            m_status.Stage = 2;
            TStatusForm::SetLineColour(m_status.L2, true);
            m_form.AnimateProgress(m_status.PBar2);
            m_status.I2->setPixmap(m_status.S2->pixmap());
            break;
        case TRecoveryStage::Recovery:
            m_status.Stage = 3;
            TStatusForm::SetLineColour(m_status.L3, true);
            m_form.AnimateProgress(m_status.PBar3);
            m_status.I3->setPixmap(m_status.S2->pixmap());
            break;
        case TRecoveryStage::Done:
            TStatusForm::SetLineColour(m_status.L4, true);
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
    RecoveredStream.Clear();
    m_repairStop = false;

    m_statusForm = std::make_unique<TStatusForm>(this);
    TStatusForm& status = *m_statusForm;
    status.StopRequested = [this] { m_repairStop = true; };
    for (QLabel* line : { status.L1, status.L2, status.L3, status.L4 })
        TStatusForm::SetLineColour(line, false);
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
        m_runInProgress = false;
    };

    TRecoveryResult result;
    try {
        TRecoveryOptions options;
        options.EnglishText = !CEnglish->isChecked();
        options.SearchMode = CMax->isChecked();
        options.Pictures = LImage->isChecked();
        TWizardRun front(*this, status);
        result = RecoverDocument(SourceFileName(), options, RecoveredStream, front);
        // A stopped run has no text: page 3 must not show an earlier run's.
        if (result.Stopped)
            MRich->clear();
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    if (!result.PicturesNotKept.empty())
        Dialogs().ShowMessage(this, PicturesNotKeptText(result.PicturesNotKept));
}

void TMainForm::AnimateProgress(QProgressBar* bar)
{
    // Paced by the clock rather than by summed pauses, so the 101 steps take one second and
    // not one second plus the time spent drawing each one.
    QElapsedTimer clock;
    clock.start();
    for (int position = 0; position <= 100; ++position) {
        bar->setValue(position);
        qint64 due = static_cast<qint64>(position + 1) * 10;
        PauseWithEvents(static_cast<int>(std::max<qint64>(0, due - clock.elapsed())));
    }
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

void TMainForm::ShowSaving(const QString& caption, bool repaint)
{
    LSaving->setText(caption);
    LSaving->adjustSize();
    LSaving->show();
    if (repaint)
        LSaving->repaint();
}

bool TMainForm::SaveResults()
{
    SetButtons(false, true);
    TargetFileName = TrimControl(FromQPath(ESaveFile->text()));
    ShowSaving(QStringLiteral("保存修复过的文件 ..."), true);
    const QString cancelled = QStringLiteral("已取消。");

    const std::vector<std::string> inputs { SourceFileName() };
    TSavePlan plan = PlanSave(TargetFileName, LImage->isChecked() ? PictureList : std::vector<std::string>());
    // Names no answer can free are refused before the question; the others are named in it.
    QStringList existing;
    std::vector<std::string> existingPaths;
    for (const OutputCheck& check : CheckSavePlan(plan, inputs)) {
        if (IsRefused(check.Problem)) {
            Dialogs().ShowMessage(this, RefusalText(check));
            ShowSaving(cancelled, false);
            return false;
        }
        if (check.Problem == OutputProblem::Exists) {
            existing << ToQPath(NamePart(check.Path));
            existingPaths.push_back(check.Path);
        }
    }
    if (!existing.isEmpty()) {
        QString question = QStringLiteral("目标文件已存在，您要覆盖吗？");
        const bool onlyTheText = existing.size() == 1 && FileExists(TargetFileName);
        if (!onlyTheText)
            question += QStringLiteral("\n\n") + existing.join(QStringLiteral("\n"));
        if (!Dialogs().AskYesNo(this, question, TDialogs::Icon::Information)) {
            ShowSaving(cancelled, false);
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
        ShowSaving(cancelled, false);
        return false;
    } catch (const SystemError& error) {
        // Nothing cut off is left at the name; the pictures wait in the private folder, which
        // now outlives the program.
        std::string keptIn;
        if (!plan.Pictures.empty()) {
            keptIn = PrivateTempDir();
            KeepPrivateTempDir(true);
            m_keepTemporaries = true;
        }
        Dialogs().ShowError(this, SaveFailedText(TargetFileName, error.Code(), plan.Pictures.size(), keptIn));
        ShowSaving(QStringLiteral("保存失败。"), false);
        return false;
    }

    LLog->addItem(ToQPath(NamePart(TargetFileName)));
    ShowSaving(QStringLiteral("已完成。"), true);
    std::size_t notMoved = 0;
    for (const TMovedPicture& picture : moved) {
        QString entry = ToQPath(NamePart(picture.Path));
        // A picture that could not be moved keeps its temporary file; say so.
        if (!picture.Moved) {
            entry += QStringLiteral(" (保存失败)");
            ++notMoved;
        }
        LLog->addItem(entry);
    }
    if (notMoved > 0) {
        KeepPrivateTempDir(true);
        m_keepTemporaries = true;
        Dialogs().ShowMessage(this, PicturesNotSavedText(notMoved, PrivateTempDir()));
    } else if (!plan.Pictures.empty() && m_keepTemporaries) {
        // Every picture an earlier failed save left behind is in place now.
        KeepPrivateTempDir(false);
        m_keepTemporaries = false;
    }

    if (Dialogs().AskYesNo(this, QStringLiteral("文档修复完毕，您要打开吗？"), TDialogs::Icon::None))
        ShellOpen(TargetFileName);
    return true;
}

void ShellOpen(const std::string& FileName)
{
    Dialogs().OpenWithDesktop(ToQPath(FileName));
}

} // namespace kessarin
