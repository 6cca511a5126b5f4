/*
 * Builds and drives the wizard's main window: a heading, a side picture, four tabbed pages and the
 * Back, Next and Close buttons, with the pages' controls copied into the window's own fields. The
 * page shown and the buttons' state come from the step machine m_steps, which calls back through
 * the TWizardHost methods here (SourceNameText, SourceKind, ShowMessage, ApplyView) to read the
 * name and update the view. The tab bar is filtered so that pages change only through Back and
 * Next. A close or a signal during a run is deferred: CloseAfterRun sets a flag, and BNextClick
 * closes or exits once the step that Next began has returned.
 */
#include "ui/MainUnit.h"

#include "ui/MainFormText.h"

#include "app/DiskSearch.h"
#include "app/RecoveryRun.h"
#include "pictures/ImgExtUnit.h"
#include "platform/FileStream.h"
#include "platform/Text.h"
#include "ui/Artwork.h"
#include "ui/Dialogs.h"
#include "ui/FormattedPreview.h"
#include "ui/ImageUnit.h"
#include "ui/LocalPaths.h"
#include "ui/OptionsPage.h"
#include "ui/PreviewPage.h"
#include "ui/RepairStatusUnit.h"
#include "ui/SavePage.h"
#include "ui/SourcePage.h"
#include "ui/TextPreview.h"
#include "ui/UAbout.h"
#include "ui/WidgetKit.h"
#include "ui/WorkerWait.h"


#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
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
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <sys/stat.h>

namespace kessarin {

namespace {

// The exit code after SIGINT, SIGTERM, SIGHUP or SIGPIPE, as the command line gives.
constexpr int kSignalExitCode = 5;

// The step machine's texts, listed here for the translation tools.
[[maybe_unused]] const char* const kStepTexts[] = {
    QT_TRANSLATE_NOOP("TWizardSteps", "请选择您要修复的Word文档。"),
    QT_TRANSLATE_NOOP("TWizardSteps", "找不到您的文件。"),
    QT_TRANSLATE_NOOP("TWizardSteps", "您选择的是一个文件夹, 不是文件。请选择文件夹中的 Word 文档。"),
    QT_TRANSLATE_NOOP("TWizardSteps", "您选择的是管道或套接字, 不是文件, 无法读取。请选择 Word 文档。"),
    QT_TRANSLATE_NOOP("TWizardSteps", "您选择的是字符设备, 不是文件或磁盘, 无法读取。请选择 Word 文档、磁盘映像或磁盘。"),
    QT_TRANSLATE_NOOP("TWizardSteps", "请点击“前进”按钮继续。"),
    QT_TRANSLATE_NOOP("TWizardSteps", "前进 >"),
    QT_TRANSLATE_NOOP("TWizardSteps", "完成"),
};

} // namespace

// Looks the text up in the translator under the TWizardSteps context, where kStepTexts lists it; a
// text without a translation comes back unchanged.
QString StepText(const std::string& text)
{
    return QCoreApplication::translate("TWizardSteps", text.c_str());
}

QString Trimmed(const QString& text)
{
    // Round-trips through the std::string path form so that TrimControl can work on it.
    return ToQPath(TrimControl(FromQPath(text)));
}

// Qt spells the dialogs' filter with ";;"; "*" stands for all files, since "*.*" would hide
// files without an extension here.
QString WordFilter()
{
    return TMainForm::tr("Word 文档 (*.doc);;所有文件 (*)");
}

// Page 1 takes a disk image as well as a document.
static QString SourceFilter()
{
    return TMainForm::tr("Word 文档 (*.doc);;磁盘映像 (*.img *.dd *.raw *.bin);;所有文件 (*)");
}

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MainForm"));
    InstallSynchronizeHandler();
    BuildWindow();
    BuildMenu();
    BuildKeys();
    DescribeControls();
    // LoadSettings sets page 2's check boxes and fills the recent-files menu, so it must come
    // after the controls and the menu are built.
    LoadSettings();
    // 507 x 344 for the pages, where the contents fit in it; larger where they do not.
    const QSize wanted = QSize(507, 344).expandedTo(centralWidget()->minimumSizeHint());
    // The menu bar's height is added because resize counts the whole window, while the wanted size
    // is for the central area alone.
    resize(wanted.width(), wanted.height() + menuBar()->sizeHint().height());
    // Centred on the primary screen's free area; without a screen the window keeps its default
    // place.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // FormCreate: page 1, step 1, empty results.
    RecoveredStream.Clear();
    PictureList.clear();
    // ApplyView shows the step machine's first page and sets the buttons; m_shownPage starts at 0,
    // so it also focuses page 1's first control.
    ApplyView();
    setWindowTitle(QStringLiteral("Kessarin v2.20 build 0720"));
}

TMainForm::~TMainForm()
{
    // The status window goes first; then the found documents, the recovered stream and the
    // pictures are released, and the handler installed in the constructor is removed last.
    m_statusForm.reset();
    DiscardFoundDocuments(m_foundDocuments);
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
    setCentralWidget(client);
    // The window grows with its contents (the desktop's font, the language): everything in
    // layouts, nothing at a fixed place.
    auto* root = new QVBoxLayout(client);
    // No margins or spacing at the root, so the heading panel and the lines meet the window's
    // edges.
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bTop = new QFrame(client);
    bTop->setObjectName(QStringLiteral("BTop"));
    bTop->setFrameStyle(QFrame::HLine | QFrame::Plain);
    bTop->setFixedHeight(1);
    root->addWidget(bTop);

    Panel1 = new QFrame(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumHeight(49);
    kit::MakeWhite(Panel1);
    root->addWidget(Panel1);
    auto* heading = new QHBoxLayout(Panel1);
    heading->setContentsMargins(7, 4, 4, 4);
    heading->setSpacing(4);
    QLabel* image1 = kit::MakeIcon(Panel1, artwork::ProgramIcon(32), 0, 0);
    image1->setObjectName(QStringLiteral("Image1"));
    heading->addWidget(image1, 0, Qt::AlignTop | Qt::AlignLeft);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    heading->addLayout(titles, 1);
    Label6 = kit::MakeLabel(Panel1, "Label6", QStringLiteral("Kessarin"), 0, 0);
    Label6->setFont(artwork::UiFont(11, true));
    titles->addWidget(Label6);
    Label4 = kit::MakeLabel(Panel1, "Label4", tr("修复受损的 Microsoft Word 文档"), 0, 0);
    Label4->setWordWrap(true);
    titles->addWidget(Label4);
    titles->addStretch(1);
    // The logo's box reaches past the window's right edge; its mark sits in the visible part.
    QPixmap logo = artwork::ProgramIcon(32);
    // Only the pixmap's size is kept from ProgramIcon; it is cleared so that the scaled mark is
    // drawn alone.
    logo.fill(Qt::transparent);
    {
        QPainter painter(&logo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, 5);
        // The 32x32 drawing is moved down 5 pixels and scaled to 18 by 22, so the mark fits in the
        // 21-pixel-wide label set below.
        painter.scale(18.0 / 32, 22.0 / 32);
        artwork::DrawProgramIcon(painter, QRectF(0, 0, 32, 32));
    }
    // The painter's block has ended, so the drawing is finished before the pixmap is handed to the
    // label.
    QLabel* imgLogo = kit::MakeIcon(Panel1, logo, 0, 0);
    imgLogo->setObjectName(QStringLiteral("ImgLogo"));
    imgLogo->setFixedWidth(21);
    imgLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    heading->addWidget(imgLogo, 0, Qt::AlignTop);

    root->addWidget(kit::MakeLine(client, "Bevel1", 0, 0, 0, 2));

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(7, 5, 6, 5);
    middle->setSpacing(4);
    root->addLayout(middle, 1);
    PLogo = new QLabel(client);
    PLogo->setObjectName(QStringLiteral("PLogo"));
    PLogo->setFixedWidth(120);
    PLogo->setMinimumHeight(240);
    PLogo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    PLogo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PLogo->setLineWidth(1);
    kit::MakeWhite(PLogo);
    // 118 by 238 is the label's 120 by 240 less its 1-pixel sunken frame on each side.
    PLogo->setPixmap(artwork::SidePicture(118, 238));

    Page1 = new TSourcePage;
    Page2 = new TOptionsPage;
    Page3 = new TPreviewPage;
    Page4 = new TSavePage;
    // The pages' controls are copied into the window's fields so the rest of the form reaches them
    // directly; the pages, parented by PC below, keep owning them.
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
    LDocuments = Page3->LDocuments;
    ESaveFile = Page4->ESaveFile;
    BSave = Page4->BSave;
    LLog = Page4->LLog;
    LSaving = Page4->LSaving;
    BOpenFolder = Page4->BOpenFolder;
    connect(BFile, &QToolButton::clicked, this, &TMainForm::BFileClick);
    connect(BImage, &QPushButton::clicked, this, &TMainForm::BImageClick);
    connect(BSave, &QToolButton::clicked, this, &TMainForm::BSaveClick);
    connect(BOpenFolder, &QPushButton::clicked, this, &TMainForm::BOpenFolderClick);
    connect(LDocuments, &QTreeWidget::currentItemChanged, this, &TMainForm::PreviewFoundDocument);
    // Nothing ticked leaves nothing to save.
    connect(LDocuments, &QTreeWidget::itemChanged, this, [this] {
        // Re-evaluates Next whenever a document's tick changes, but only while step 3 is shown and
        // no step is busy.
        if (m_steps.Step() == 3 && !m_steps.Busy())
            SetButtons(true, HasTextToSave());
    });

    middle->addWidget(PLogo, 0, Qt::AlignTop);
    PC = new QTabWidget(client);
    PC->setObjectName(QStringLiteral("PC"));
    middle->addWidget(PC, 1);
    PC->addTab(Page1, tr("步骤 - 1"));
    PC->addTab(Page2, tr("步骤 - 2"));
    PC->addTab(Page3, tr("步骤 - 3"));
    PC->addTab(Page4, tr("保存"));
    PC->tabBar()->setFocusPolicy(Qt::NoFocus);
    // eventFilter eats the mouse clicks on the tabs.
    PC->tabBar()->installEventFilter(this);
    // The pages' wrapped texts need more height as the window narrows: followed on resize.
    m_pageStack = PC->findChild<QStackedWidget*>();
    m_pageStack->installEventFilter(this);
    connect(PC, &QTabWidget::currentChanged, this, [this](int index) {
        // Keys and other routes the tab bar's filter does not see land here: undo them.
        if (m_ownPageChange || index == m_steps.Page() - 1)
            return;
        m_ownPageChange = true;
        PC->setCurrentIndex(m_steps.Page() - 1);
        m_ownPageChange = false;
        PCChanging();
    });

    auto* bevel2 = new QHBoxLayout;
    bevel2->setContentsMargins(3, 0, 3, 0);
    bevel2->addWidget(kit::MakeLine(client, "Bevel2", 0, 0, 0, 2));
    root->addLayout(bevel2);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(7, 7, 10, 6);
    buttons->setSpacing(5);
    root->addLayout(buttons);
    BBack = kit::MakeButton(client, "BBack", tr("< 返回"), 0, 0, 75, 25);
    BNext = kit::MakeButton(client, "BNext", StepText(wizard_text::NextFirst), 0, 0, 75, 25);
    BClose = kit::MakeButton(client, "BClose", tr("关闭"), 0, 0, 75, 25);
    for (QPushButton* button : { BBack, BNext, BClose })
        button->setMinimumWidth(75);
    buttons->addStretch(1);
    buttons->addWidget(BBack);
    buttons->addWidget(BNext);
    buttons->addSpacing(14);
    buttons->addWidget(BClose);
    // PressDefaultButton, bound to Enter, falls back to Next when no push button has focus.
    BNext->setDefault(true);
    connect(BBack, &QPushButton::clicked, this, &TMainForm::BBackClick);
    connect(BNext, &QPushButton::clicked, this, &TMainForm::BNextClick);
    connect(BClose, &QPushButton::clicked, this, &TMainForm::BCloseClick);

    // Through each page, then the buttons.
    setTabOrder(BFile, CEnglish);
    setTabOrder(CStructure, LDocuments);
    setTabOrder(BImage, ESaveFile);
    setTabOrder(BOpenFolder, BBack);
    setTabOrder(BBack, BNext);
    setTabOrder(BNext, BClose);

}

void TMainForm::BuildKeys()
{
    // Both Return and the keypad's Enter are bound, so Enter presses whatever PressDefaultButton
    // picks rather than only Next.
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
        // The button is the context object, so the connection ends with it; a disabled or hidden
        // button ignores the key, and animateClick shows the press before clicked is emitted.
        connect(shortcut, &QShortcut::activated, button, [target = button] {
            if (target->isEnabled() && target->isVisible())
                target->animateClick();
        });
        // The tooltip shows the key in the platform's own notation.
        button->setToolTip(sequence.toString(QKeySequence::NativeText));
    }
}

void TMainForm::PressDefaultButton()
{
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    // A push button focused in another window, or focus on anything but a push button, leaves Next
    // as the target; e.g. with Back focused, Enter goes back.
    QPushButton* button = focused && focused->window() == this ? focused : BNext;
    if (button->isEnabled() && button->isVisible())
        button->click();
}

bool TMainForm::NameSourceFile(const QString& path)
{
    // Refused while a run works or the step machine is busy, so a drop or a menu pick cannot
    // change the source mid-run.
    if (m_runInProgress || m_steps.Busy())
        return false;
    // From any later page the wizard goes back to page 1 first, so the new name starts a fresh
    // pass.
    if (m_steps.Page() != 1)
        ResetWizard();
    // Stored absolute, resolved against the working folder of this moment.
    EFilename->setText(QFileInfo(path).absoluteFilePath());
    return true;
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepted only when the data names a local file and nothing is running; otherwise the drop is
    // shown as refused.
    if (!m_runInProgress && !m_steps.Busy() && !TSourcePage::LocalFileOf(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QString path = TSourcePage::LocalFileOf(*event->mimeData());
    // NameSourceFile checks busyness again, since a run may have started between enter and drop;
    // the window is activated only when the name was taken.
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

TSourceKind TMainForm::SourceKind(const std::string& path)
{
    struct stat info { };
    // stat follows symbolic links, so a link reports what it points to; any failure of stat, not
    // only a missing path, counts as Missing.
    if (::stat(path.c_str(), &info) != 0)
        return TSourceKind::Missing;
    if (S_ISDIR(info.st_mode))
        return TSourceKind::Folder;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
        return TSourceKind::Pipe;
    // Block devices are classed as a medium, character devices apart from them as Device.
    if (S_ISBLK(info.st_mode))
        return TSourceKind::Medium;
    if (S_ISCHR(info.st_mode))
        return TSourceKind::Device;
    // Anything not matched above, a regular file among them, is RegularFile.
    return TSourceKind::RegularFile;
}

bool TMainForm::IsMediumByContent(const std::string& path)
{
    // Unlike SourceKind, this judges by what the file holds rather than by its type.
    return SourceContentOf(path) == TSourceContent::Medium;
}

void TMainForm::ShowMessage(const std::string& text)
{
    Dialogs().ShowMessage(this, StepText(text));
}

void TMainForm::ApplyView()
{
    // Flagged so that the currentChanged handler lets this change through instead of undoing it.
    m_ownPageChange = true;
    PC->setCurrentIndex(m_steps.Page() - 1);
    m_ownPageChange = false;
    BBack->setEnabled(m_steps.BackEnabled());
    BNext->setEnabled(m_steps.NextEnabled());
    BNext->setText(StepText(m_steps.NextCaption()));
    Page2->SetMediumSource(m_steps.SourceIsMedium());
    // Focus moves only when the page changes, so repeated ApplyView calls on one page do not take
    // focus from where the user put it.
    if (m_shownPage != m_steps.Page()) {
        m_shownPage = m_steps.Page();
        // Each page starts with its first control, so the keyboard goes on from there.
        QWidget* preview = LDocuments->isVisibleTo(Page3) ? static_cast<QWidget*>(LDocuments)
            : MRich->isVisibleTo(Page3)                   ? static_cast<QWidget*>(MRich)
                                                          : Page3->MFormatted;
        // Indexed by page minus one, e.g. page 4 focuses ESaveFile; on page 2 a disabled CEnglish
        // passes focus to LImage.
        QWidget* first[] = { EFilename, CEnglish->isEnabled() ? CEnglish : LImage, preview, ESaveFile };
        first[m_shownPage - 1]->setFocus(Qt::OtherFocusReason);
    }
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
    // An exception from a step is shown as an error, and the wizard stays where the step left it.
    try {
        ChangeStep(true);
    } catch (const std::exception& error) {
        Dialogs().ShowError(this, QString::fromLocal8Bit(error.what()));
    }
    // Checked after the step returns, since a close or a signal during a run only sets
    // m_closeAfterRun; a signal ends the program with kSignalExitCode, otherwise close() goes
    // through closeEvent.
    if (m_closeAfterRun) {
        // Cleared first, so a later Next does not close again.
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
    // The close still goes through closeEvent, which defers it during a run.
    if (Dialogs().AskYesNo(this, tr("确认要退出 Kessarin 吗？"), TDialogs::Icon::None))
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
    // Settings are stored only on an accepted close.
    StoreSettings();
    event->accept();
}

void TMainForm::CloseAfterRun()
{
    // The busy cursor is pushed only on the first request, since override cursors stack and each
    // push needs its own restore.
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
    // With nothing running, exit leaves the event loop at once with the signal's code; nothing is
    // stored here.
    QCoreApplication::exit(kSignalExitCode);
}

void TMainForm::BFileClick()
{
    // The dialog opens in the last folder used; a cancelled dialog returns an empty name and
    // changes nothing.
    const QString chosen = Dialogs().ChooseOpenFile(this, SourceFilter(), m_lastFolder);
    if (!chosen.isEmpty()) {
        EFilename->setText(Trimmed(chosen));
        m_lastFolder = QFileInfo(Trimmed(chosen)).absolutePath();
        // The folder is stored at once, so it survives even if the program later ends without a
        // normal close.
        StoreSettings();
    }
}

void TMainForm::BImageClick()
{
    ShowPictureViewer();
}

void TMainForm::ShowPictureViewer()
{
    // exec blocks until the viewer closes, and the viewer lives on the stack for that time.
    TImageForm viewer(this);
    viewer.SetPictures(PictureList);
    viewer.exec();
}

void TMainForm::MRichSelectionChange()
{
    // The preview keeps its own selection (Ctrl+A, or the text found).
}

bool TMainForm::PCChanging()
{
    Dialogs().ShowMessage(this, StepText(wizard_text::UseNextButton));
    // Always false: the change is refused, and each caller keeps or restores the page itself.
    return false;
}

void TMainForm::DescribeControls()
{
    // What a screen reader says of each control: its name, then what it does.
    const std::pair<QWidget*, QString> descriptions[] = {
        { EFilename, tr("受损的 Word 文档的路径. 按 Enter 前进.") },
        { BFile, tr("浏览文件夹, 选择受损的 Word 文档.") },
        { CEnglish, tr("文档文本不是英文时选择: 查找 UTF-16 文本. 属于原始恢复.") },
        { LImage, tr("同时找出文档中嵌入的图片.") },
        { LDocuments, tr("磁盘上找到的 Word 文档. 勾选的文档会被保存; 选中一个即可预览.") },
        { CMax, tr("把整个文件当作文本: 找到更多内容, 也有更多乱码. 属于原始恢复.") },
        { CStructure, tr("按文档自身的结构读取文本. 建议首先使用.") },
        { MRich, tr("恢复的文本, 与将要保存的完全相同.") },
        { Page3->MFormatted, tr("修复的文档及其格式, 只读. 与将要保存的 Word 文档相同.") },
        { BImage, tr("打开图片查看器.") },
        { ESaveFile, tr("保存恢复的文本的文件名.") },
        { BSave, tr("浏览文件夹, 选择保存的文件名.") },
        { Page4->CDocx, tr("在文本文件旁边另存一份带格式的 Word 文档 (.docx).") },
        { Page4->CPictures, tr("在每个文档的文本旁边保存它的图片.") },
        { LLog, tr("已写入的文件.") },
        { BOpenFolder, tr("打开保存文件的文件夹.") },
        { BBack, tr("回到上一步.") },
        { BNext, tr("进入下一步.") },
        { BClose, tr("关闭 Kessarin.") },
    };
    for (const auto& [control, description] : descriptions) {
        // A name already set is kept; otherwise the button's caption with its '&' markers removed,
        // then the tooltip, then the description up to its first full stop.
        QString name = control->accessibleName();
        if (auto* button = qobject_cast<QAbstractButton*>(control); button && name.isEmpty())
            name = button->text().remove(QLatin1Char('&'));
        if (name.isEmpty())
            name = control->toolTip();
        if (name.isEmpty())
            name = description.section(QLatin1Char('.'), 0, 0);
        control->setAccessibleName(name);
        control->setAccessibleDescription(description);
    }
    // Set after the loop, so these five override the names it chose.
    EFilename->setAccessibleName(tr("受损的文件"));
    MRich->setAccessibleName(tr("预览修复的文件"));
    Page3->MFormatted->setAccessibleName(tr("预览修复的文件"));
    ESaveFile->setAccessibleName(tr("目标文件名"));
    LDocuments->setAccessibleName(tr("找到的文档"));
}

void TMainForm::FitPagesToWidth()
{
    const int width = m_pageStack->width();
    for (int index = 0; index < m_pageStack->count(); ++index) {
        QWidget* page = m_pageStack->widget(index);
        QLayout* layout = page->layout();
        // Pages without a layout or without height-for-width content are left alone.
        if (!layout || !layout->hasHeightForWidth())
            continue;
        const int needed = layout->totalHeightForWidth(width);
        // Set only on a change, so repeated resizes and layout requests do not keep updating the
        // page's geometry; e.g. when a text wraps to one more line at a narrower width, the
        // minimum grows by that line.
        if (needed != page->minimumHeight())
            page->setMinimumHeight(needed);
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // Resize follows a change of width, LayoutRequest a change of contents such as a new text.
    if (watched == m_pageStack && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        FitPagesToWidth();
    // Presses, releases, double clicks and wheel turns on the tab bar are all eaten, so the mouse
    // can never switch tabs; only a press on another tab shows the hint.
    if (watched == PC->tabBar()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // tabAt gives -1 off any tab, so a press on the bar's empty part is eaten silently.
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
    // All other events, including every event of the page stack, go on to the base handling.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace kessarin
