// The wizard window end to end: page refusals, recovery runs on documents built here, stops,
// failing workers, the save step and the close guard.
#include "UiTestSupport.h"

#include "app/SaveNames.h"
#include "app/WizardSteps.h"
#include "copier/BCopyUnit.h"
#include "engine/ValdoranUnit.h"
#include "pictures/ImgExtUnit.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"
#include "tests/support/WordWriter.h"
#include "ui/Artwork.h"
#include "ui/ImageUnit.h"
#include "ui/MainFormText.h"
#include "ui/MainUnit.h"
#include "ui/OptionsPage.h"
#include "ui/PreviewPage.h"
#include "ui/RepairStatusUnit.h"
#include "ui/SourcePage.h"
#include "ui/TextPreview.h"
#include "ui/Translations.h"
#include "ui/UAbout.h"
#include "ui/WidgetKit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QFileInfo>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>
#include <QRegularExpression>
#include <QUrl>
#include <QtMath>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace kessarin;
using kessarin::fixtures::Bytes;
using kessarin::fixtures::ReadFile;
using kessarin::fixtures::TempDir;
using kessarin::fixtures::WriteFile;

namespace {

// Paragraphs end in a lone CR, as Word text has them. The tests look for "quick brown fox" in what
// the engine and the preview give back from these bytes.
const char kBodyText[] = "Kessarin salvage test. The quick brown fox jumps over the lazy dog.\r"
                         "Second paragraph of the damaged document.\r";

// A Word 97 compound document holding kBodyText, and a carvable PNG in a stream of its own when
// asked; padding makes it large when a slow copy needs several reads.
std::string BuildDocument(
    const TempDir& dir, const std::string& name, bool withPicture, std::size_t padding = 0)
{
    // The text's two bounds go in as 1024 and 1024 plus its byte count, so they differ by exactly
    // the text's length. The Unicode tests build the same pair from 1536 and their UTF-16 bytes.
    const Bytes text = fixtures::ToBytes(kBodyText);
    // Streams go in the order pushed: the document stream always, Data only with a picture,
    // Padding only when padding is above zero.
    std::vector<fixtures::CfbStream> streams;
    streams.push_back({ "WordDocument",
        fixtures::MakeWordStream(
            0xA5EC, 0xC1, 1024, 1024 + static_cast<std::int32_t>(text.size()), text, 8192) });
    // A 48 by 48 PNG in a stream of its own. With it, runSaveAndStartAgain expects exactly one
    // picture, saved as Repaired_damaged_Image1.PNG.
    if (withPicture)
        streams.push_back({ "Data", uitest::MakePng(48, 48, true) });
    // Filler of 0x11 bytes. The stop tests pass 6u << 20, which is 6291456 bytes, so a copy slowed
    // per read still has work left when they act.
    if (padding > 0)
        streams.push_back({ "Padding", Bytes(padding, 0x11) });
    const std::string path = dir.file(name);
    WriteFile(path, fixtures::BuildCompoundFile(streams));
    return path;
}

// What the engine makes of the file on its own, as the preview should show it.
QString EngineText(const std::string& path, bool englishText, bool searchMode)
{
    // The engine writes into this in-memory body. It must outlive Run, because the bytes are read
    // back from it afterwards.
    TMemoryStream body;
    // The same options the form's check boxes set, passed straight to the engine so the preview
    // can be compared with what it makes on its own.
    TKessarin engine;
    engine.Body = &body;
    engine.SourceFile = path;
    engine.EnglishText = englishText;
    engine.SearchMode = searchMode;
    // Run has filled body by the time it returns; only then are its Size bytes copied out.
    engine.Run();
    const std::string bytes(
        reinterpret_cast<const char*>(body.Data()), static_cast<std::size_t>(body.Size()));
    // The bytes are decoded with the system code page, as the preview does. A test that changes
    // the code page must do so before both calls.
    QString text = QString::fromStdString(CodePageToUtf8(bytes, SystemCodePage()));
    // CR LF must become LF before lone CRs do. In the other order "a\r\nb" would turn into
    // "a\n\nb", an extra empty line the preview does not have.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// A begun line of the status window has the text colour; one not begun yet is grey.
bool IsBlack(const QLabel* line)
{
    // "Black" means the window's text colour, not literal black: under the dark palette it is
    // light. The label must have a parent.
    return line->palette().color(QPalette::WindowText)
        == line->parentWidget()->palette().color(QPalette::Text);
}

// The colour a widget is painted on: its own background when it fills one, else its parent's.
QColor BackgroundOf(const QWidget* widget)
{
    // Walks up to the first widget that paints its own background. A top-level window always stops
    // the walk.
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (at->autoFillBackground() || at->isWindow())
            return at->palette().color(at->backgroundRole());
    }
    return widget->palette().color(QPalette::Window);
}

// Every label of the window shown on its background with at least the contrast given.
void ExpectReadable(QWidget* window)
{
    // findChildren returns hidden labels as well, so every label the window owns is checked, not
    // only the page on show. Empty ones show nothing and are skipped.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        // The label's foreground role is set against the colour found by BackgroundOf. The 4.5
        // limit applies equally to grey lines and to black ones.
        const double contrast
            = kit::ContrastRatio(label->palette().color(label->foregroundRole()), BackgroundOf(label));
        // Every text, the grey of a stage not begun included, at 4.5:1 at least.
        QVERIFY2(contrast >= 4.5,
            qPrintable(
                QStringLiteral("%1 \"%2\": %3").arg(label->objectName(), label->text()).arg(contrast)));
    }
}

// The stream is returned as a string, zero bytes included, because the length is passed
// explicitly. QCOMPARE can then set it byte for byte against a saved file.
std::string StreamBytes(const TMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<std::size_t>(stream.Size()));
}

// Gives the file in the same string form as StreamBytes, so the two compare directly.
std::string FileBytes(const std::string& path)
{
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A copy source that lets a test slow the copy, fail it, or act when it ends.
class HookedSource final : public CopySource {
public:
    // One Hooks is shared by reference between the test and every source the factory makes. It
    // must therefore outlive the SourceHooksScope that installs the factory.
    struct Hooks {
        // Zero means no slowdown: sleep_for(0) returns at once. The stop tests set 60 to 150 ms
        // per read.
        std::chrono::milliseconds readDelay { 0 };
        // When set, Size throws KessarinError, as a source whose size cannot be read would.
        // failingCopyWorkerDoesNotHang relies on the run still ending normally.
        bool failSize = false;
        // Runs once, right after the real close, and is then cleared.
        // failingEngineWorkerDoesNotHang uses it to swap the working file for a folder.
        std::function<void()> onClose;
        // Atomic because a copy may bump it on another thread than the pollers that read it from
        // the GUI thread.
        std::atomic<int> reads { 0 };
    };

    // Every call is forwarded to the POSIX source; only Size, Read and Close add the hooks'
    // behaviour.
    explicit HookedSource(Hooks& hooks)
        : m_hooks(hooks)
        , m_inner(MakePosixCopySource())
    {
    }
    bool Open(const std::string& path) override { return m_inner->Open(path); }
    std::uint64_t Size() override
    {
        if (m_hooks.failSize)
            throw KessarinError("size unreadable");
        return m_inner->Size();
    }
    SourceRead Read(void* buffer, std::uint64_t count) override
    {
        // The read is counted before the delay. A poller therefore sees a read as begun while it
        // is still sleeping, and can stop the run mid-copy.
        ++m_hooks.reads;
        std::this_thread::sleep_for(m_hooks.readDelay);
        return m_inner->Read(buffer, count);
    }
    void Seek(std::uint64_t offset) override { m_inner->Seek(offset); }
    void Close() override
    {
        m_inner->Close();
        // onClose is cleared after its first call, so a second Close on the same Hooks does not
        // repeat the swap.
        if (m_hooks.onClose) {
            m_hooks.onClose();
            m_hooks.onClose = nullptr;
        }
    }

private:
    Hooks& m_hooks;
    std::unique_ptr<CopySource> m_inner;
};

// Installs the hooked factory for its own lifetime and puts back the default, an empty factory,
// when it goes.
class SourceHooksScope {
public:
    explicit SourceHooksScope(HookedSource::Hooks& hooks)
    {
        // The lambda holds hooks by reference. In every test the Hooks is declared before the
        // scope, so it is destroyed after it.
        SetCopySourceFactory([&hooks] { return std::make_unique<HookedSource>(hooks); });
    }
    ~SourceHooksScope() { SetCopySourceFactory({}); }
    // Copying is deleted, so the default factory is restored exactly once, by the single owner.
    SourceHooksScope(const SourceHooksScope&) = delete;
    SourceHooksScope& operator=(const SourceHooksScope&) = delete;
};

void ClickNext(TMainForm& form)
{
    // A real mouse click, so Next acts only when enabled and visible, as it would for a user.
    QTest::mouseClick(form.BNext, Qt::LeftButton);
}

// From page 1 to page 2 with the given document.
void ToPage2(TMainForm& form, const std::string& path)
{
    // The path must pass page 1's checks, or the step stays 1 and the compare below fails.
    form.EFilename->setText(QString::fromStdString(path));
    ClickNext(form);
    QCOMPARE(form.Steps().Step(), 2);
}

// Next on page 2, answering the status window's OK once the run is done.
void RunAndConfirm(TMainForm& form)
{
    // The poller is set up before the click because ClickNext does not return until the run has
    // ended. The callback returns false to be asked again, and true once it has clicked.
    bool sawDone = false;
    uitest::Poller okClicker([&] {
        // The status window may not exist yet, or may already be gone.
        TStatusForm* status = form.StatusForm();
        // Only stage 4 on a visible window counts as the end of the run.
        if (!status || status->Stage != 4 || !status->isVisible())
            return false;
        // At the end the fourth line is begun and the button reads 确定 (OK). During stage 1 it
        // reads 停止 (stop), as stopDuringStage1 checks.
        sawDone = IsBlack(status->L4) && status->BOK->text() == QStringLiteral("确定");
        QTest::mouseClick(status->BOK, Qt::LeftButton);
        return true;
    });
    ClickNext(form);
    // A run that never reached stage 4 with OK leaves sawDone false.
    QVERIFY(sawDone);
}

} // namespace

// Each private slot is a QtTest test, run in the order declared. Several change state the whole
// process shares: PictureList, the system code page, the copy source factory, settings and
// translations. Most set these back before they end.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The application name also names the settings file: Kessarin/Kessarin.conf, checked in the
    // settings test.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Kessarin")); }
    // Removes the private temporary folder once all tests are done.
    void cleanupTestCase() { RemovePrivateTempDir(); }

    void windowAtStart()
    {
        TMainForm form;
        // The title is compared in full, number and build included.
        QCOMPARE(form.windowTitle(), QStringLiteral("Kessarin v2.20 build 0720"));
        form.show();
        // The pages' default size where their contents fit in it, and a window that can grow.
        QCOMPARE(form.centralWidget()->size(), QSize(507, 344));
        // The window has a maximise button, and its maximum size exceeds the default 507 wide, so
        // it can grow.
        QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(form.maximumSize().width() > 507 && form.maximumSize().height() > 400);
        // The remaining checks read widget state only and do not need the window on screen.
        form.hide();
        QCOMPARE(form.PC->currentIndex(), 0);
        QVERIFY(!form.BBack->isEnabled());
        QVERIFY(form.BNext->isEnabled());
        QCOMPARE(form.BNext->text(), QStringLiteral("前进 >"));
        // All three raw-salvage options start unticked.
        QVERIFY(!form.CEnglish->isChecked() && !form.LImage->isChecked() && !form.CMax->isChecked());
        // The structure reading starts ticked; the raw salvage's own options are greyed and say so.
        QVERIFY(form.CStructure->isChecked());
        // With the structure option ticked, CEnglish and CMax are greyed but the pictures option
        // is not.
        QVERIFY(!form.CEnglish->isEnabled() && !form.CMax->isEnabled() && form.LImage->isEnabled());
        QVERIFY(!form.Page2->LRawOnly->isHidden());
        form.CStructure->setChecked(false);
        // Unticking the structure option enables both options again and hides the LRawOnly note.
        QVERIFY(form.CEnglish->isEnabled() && form.CMax->isEnabled());
        QVERIFY(form.Page2->LRawOnly->isHidden());
        // The search panel and the saving label stay hidden until a run or a save brings them.
        QVERIFY(form.PMax->isHidden());
        QVERIFY(form.LSaving->isHidden());
    }

    void page1RefusesAndTabsAreRefused()
    {
        uitest::ScriptedDialogs dialogs;
        TMainForm form;
        form.show();
        // A name of spaces only counts as no name, giving the "please choose" message rather than
        // "not found".
        form.EFilename->setText(QStringLiteral("   "));
        ClickNext(form);
        form.EFilename->setText(QStringLiteral("/no/such/file.doc"));
        ClickNext(form);
        // What the file system finds at the name, each with its reason, never "not found".
        TempDir dir;
        ::mkfifo(dir.file("fifo").c_str(), 0600);
        // A folder, a FIFO and a device are each refused with their own message, in that order.
        for (const std::string& name : { dir.path(), dir.file("fifo"), std::string("/dev/null") }) {
            form.EFilename->setText(QString::fromStdString(name));
            ClickNext(form);
        }
        // Exactly five messages, one per click and in click order. Page 1 stays current with Back
        // greyed.
        QCOMPARE(dialogs.messages,
            QStringList({ QStringLiteral("请选择您要修复的Word文档。"), QStringLiteral("找不到您的文件。"),
                QString::fromUtf8(wizard_text::SourceIsFolder), QString::fromUtf8(wizard_text::SourceIsPipe),
                QString::fromUtf8(wizard_text::SourceIsDevice) }));
        QCOMPARE(form.PC->currentIndex(), 0);
        QVERIFY(!form.BBack->isEnabled());

        // Cleared so the next compare sees only the message the tab click gives.
        dialogs.messages.clear();
        QTabBar* tabs = form.PC->tabBar();
        // Clicking the third tab is refused with the message that points to the Next button.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        QCOMPARE(dialogs.messages, QStringList({ QStringLiteral("请点击“前进”按钮继续。") }));
        QCOMPARE(form.PC->currentIndex(), 0);
        // A change that does not come through a click is undone as well.
        form.PC->setCurrentIndex(3);
        QCOMPARE(form.PC->currentIndex(), 0);
    }

    void previewSplitsLinesAsTheSavedTextHasThem()
    {
        TTextPreview view;
        // An empty view still has one line, an empty one, not zero.
        QCOMPARE(view.lineCount(), std::size_t(1));
        QCOMPARE(view.toPlainText(), QString());

        // LF, CR LF and a lone CR each end one line; a line end at the very end leaves an empty line.
        view.setText("one\r\ntwo\rthree\n\r\n\r\r\nlast\r");
        // Traced: "one" ends in CR LF, "two" in CR, "three" in LF, then CR LF, CR and CR LF give
        // three empty lines, "last" ends in CR, and an empty eighth line follows.
        QCOMPARE(view.lineCount(), std::size_t(8));
        const QStringList lines = { "one", "two", "three", "", "", "", "last", "" };
        for (std::size_t index = 0; index < view.lineCount(); ++index)
            QCOMPARE(view.line(index), lines.at(static_cast<qsizetype>(index)));
        // toPlainText joins the lines with LF, whatever ended them in the source.
        QCOMPARE(view.toPlainText(), lines.join(QLatin1Char('\n')));

        // Text beyond ASCII is shown in the system code page, line by line ("修复" in GBK).
        const unsigned codePage = SystemCodePage();
        // Set to 936 for the GBK bytes below, and put back at the end of this part.
        SetSystemCodePage(936);
        // The literal is split after \xB4 because a hex escape takes every hex digit that follows
        // it; "\xB4B" would be a single escape.
        view.setText("A\xD0\xDE\xB8\xB4"
                     "B\r\nplain\r\n\xD0\xDE");
        // The last line has no line end after it, so no empty fourth line is added.
        QCOMPARE(view.lineCount(), std::size_t(3));
        QCOMPARE(view.line(0), QStringLiteral("A修复B"));
        QCOMPARE(view.line(1), QStringLiteral("plain"));
        QCOMPARE(view.line(2), QStringLiteral("修"));
        QCOMPARE(view.toPlainText(), QStringLiteral("A修复B\nplain\n修"));
        SetSystemCodePage(codePage);

        // clear returns the view to its empty state of one empty line.
        view.clear();
        QCOMPARE(view.lineCount(), std::size_t(1));
        QCOMPARE(view.toPlainText(), QString());
    }

    void previewScrollsAndPaintsOnlyWhatItShows()
    {
        TTextPreview view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::string text;
        // 1000 lines ended by CR LF, plus the 500-character line without an end, give 1001 lines.
        for (int line = 0; line < 1000; ++line)
            text += "line " + std::to_string(line) + "\r\n";
        text += std::string(500, 'x'); // wider than the view
        view.setText(std::move(text));
        QCOMPARE(view.lineCount(), std::size_t(1001));

        QScrollBar* vertical = view.verticalScrollBar();
        // pageStep is the number of lines the 200 px view shows. It is checked only to lie between
        // 2 and 29, since it depends on the font.
        const int shown = vertical->pageStep();
        QVERIFY(shown > 1 && shown < 30);
        // The range stops where the last page shows the last line. With 10 lines shown, the
        // maximum is 991.
        QCOMPARE(vertical->maximum(), 1001 - shown);
        QVERIFY(view.horizontalScrollBar()->maximum() > 0);
        QVERIFY(view.verticalScrollBar()->isVisible() && view.horizontalScrollBar()->isVisible());

        // With 10 lines shown: Down gives 1, PageDown 11, End 991, PageUp 981 and Home 0.
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.firstVisibleLine(), std::size_t(1));
        QTest::keyClick(&view, Qt::Key_PageDown);
        QCOMPARE(view.firstVisibleLine(), std::size_t(1 + shown));
        QTest::keyClick(&view, Qt::Key_End);
        QCOMPARE(view.firstVisibleLine(), std::size_t(1001 - shown));
        QTest::keyClick(&view, Qt::Key_PageUp);
        QCOMPARE(view.firstVisibleLine(), std::size_t(1001 - 2 * shown));
        QTest::keyClick(&view, Qt::Key_Home);
        QCOMPARE(view.firstVisibleLine(), std::size_t(0));

        // Text shows on white: dark pixels in the first line, none below the last one.
        view.setText("line 0\r\nline 1");
        // The viewport alone is grabbed, so scroll bars and frame do not enter the pixel counts.
        const QImage picture = view.viewport()->grab().toImage();
        // Counts the pixels in rows top up to bottom, not including bottom, whose grey level is
        // under 128.
        auto darkPixelsIn = [&picture](int top, int bottom) {
            int count = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < picture.width(); ++x)
                    count += qGray(picture.pixel(x, y)) < 128 ? 1 : 0;
            return count;
        };
        // The bottom right corner, below the two lines of text, is white.
        QCOMPARE(picture.pixelColor(picture.width() - 1, picture.height() - 1), QColor(Qt::white));
        QVERIFY(darkPixelsIn(0, 20) > 0);
        // Two short lines fill only the top, so the lower half has no dark pixel.
        QCOMPARE(darkPixelsIn(picture.height() / 2, picture.height()), 0);

        // The far end of a line of megabytes shows as well.
        view.setText(std::string(std::size_t(8) << 20, 'w'));
        // Scrolled fully right across 8 MiB of 'w' (8 << 20 = 8388608 characters). Dark pixels in
        // row 10 show that the line's end is painted.
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
        const QImage farRight = view.viewport()->grab().toImage();
        int dark = 0;
        for (int x = 0; x < farRight.width(); ++x)
            dark += qGray(farRight.pixel(x, 10)) < 128 ? 1 : 0;
        QVERIFY(dark > 0);
    }

    void runSaveAndStartAgain()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        // With a picture, so the run finds one and the save writes it beside the text.
        const std::string source = BuildDocument(dir, "damaged.doc", true);
        TMainForm form;
        form.show();
        ToPage2(form, source);
        form.CStructure->setChecked(false); // the raw salvage, compared with the engine's
        // Pictures are asked for, which later gives the LImgCount text and the log's Image1 entry.
        form.LImage->setChecked(true);
        RunAndConfirm(form);

        // Steps counts from 1 while the tab index counts from 0, so step 3 is index 2.
        QCOMPARE(form.Steps().Step(), 3);
        QCOMPARE(form.PC->currentIndex(), 2);
        QVERIFY(form.BBack->isEnabled() && form.BNext->isEnabled());
        // CEnglish is unticked here and the engine's EnglishText is true. In the Unicode test the
        // box is ticked and the flag is false, so the box stands for the opposite of the flag.
        const QString expected = EngineText(source, true, false);
        QVERIFY2(expected.contains(QStringLiteral("quick brown fox")), qPrintable(expected));
        QCOMPARE(form.MRich->toPlainText(), expected);
        // PictureList is global and holds exactly the one carved picture.
        QCOMPARE(PictureList.size(), std::size_t(1));
        QCOMPARE(form.LImgCount->text(), QStringLiteral("共找到 1 张嵌入的图片"));
        QVERIFY(form.PImage->isVisibleTo(&form));
        QVERIFY(form.PMax->isVisibleTo(&form));
        // The working copy of the source is gone once the run has ended.
        QVERIFY(!FileExists(form.WorkFileName));
        QVERIFY(dialogs.errors.isEmpty());

        ClickNext(form);
        QCOMPARE(form.PC->currentIndex(), 3);
        // The suggested target sits beside the source, named as the log below shows:
        // Repaired_damaged.doc.
        const std::string target = DefaultTargetName(source);
        QCOMPARE(form.ESaveFile->text().toStdString(), target);

        // Answers are taken in the order questions come; the only question here is whether to open
        // the saved file.
        dialogs.answers = { true }; // open the saved file
        ClickNext(form);
        // The saved file holds exactly the bytes of RecoveredStream.
        QCOMPARE(FileBytes(target), StreamBytes(form.RecoveredStream));
        QCOMPARE(form.LLog->count(), 2);
        QCOMPARE(form.LLog->item(0)->text(), QStringLiteral("Repaired_damaged.doc"));
        QCOMPARE(form.LLog->item(1)->text(), QStringLiteral("Repaired_damaged_Image1.PNG"));
        QVERIFY(FileExists(dir.file("Repaired_damaged_Image1.PNG")));
        QCOMPARE(dialogs.opened, QStringList({ QString::fromStdString(target) }));
        // The folder that holds the results opens from the page.
        QVERIFY(form.BOpenFolder->isVisibleTo(&form));
        QTest::mouseClick(form.BOpenFolder, Qt::LeftButton);
        // The folder button opens the target's folder, taken with FolderPart.
        QCOMPARE(dialogs.opened.last(), QString::fromStdString(FolderPart(target)));
        QCOMPARE(form.LSaving->text(), QStringLiteral("已完成。"));
        // After a save, Next reads 完成 (finish) and Back is greyed. Finish goes back to page 1 and
        // keeps the file's name.
        QCOMPARE(form.BNext->text(), QStringLiteral("完成"));
        QVERIFY(!form.BBack->isEnabled());

        ClickNext(form);
        QCOMPARE(form.PC->currentIndex(), 0);
        QCOMPARE(form.BNext->text(), QStringLiteral("前进 >"));
        QCOMPARE(form.EFilename->text().toStdString(), source);

        // Again, now in search mode and without pictures: both panels of page 3 go.
        ClickNext(form);
        form.LImage->setChecked(false);
        // CMax ticked matches the engine's SearchMode being true in the compare below.
        form.CMax->setChecked(true);
        RunAndConfirm(form);
        QCOMPARE(form.Steps().Step(), 3);
        // Without pictures, PictureList is empty and the pictures panel is hidden.
        QVERIFY(PictureList.empty());
        QVERIFY(form.PImage->isHidden());
        QCOMPARE(form.Page3->Label12->text(), TPreviewPage::StructureHint());
        QCOMPARE(form.MRich->toPlainText(), EngineText(source, true, true));
    }

    void unicodeTextIsShownInTheSystemCodePage()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        Bytes utf16;
        // Twelve lines of five UTF-16 units, each written low byte first: 0x4FEE becomes EE 4F.
        // That is 120 bytes, so the text's end is 1536 + 120 = 1656.
        for (int line = 0; line < 12; ++line)
            for (unsigned unit : { 0x0041u, 0x4FEEu, 0x590Du, 0x0042u, 0x000Du }) { // "A修复B", paragraph end
                utf16.push_back(static_cast<std::uint8_t>(unit & 0xFF));
                utf16.push_back(static_cast<std::uint8_t>(unit >> 8));
            }
        const std::string source = dir.file("cn.doc");
        WriteFile(source,
            fixtures::BuildCompoundFile({ { "WordDocument",
                fixtures::MakeWordStream(
                    0xA5EC, 0xC1, 1536, 1536 + static_cast<std::int32_t>(utf16.size()), utf16, 4096) } }));
        TMainForm form;
        form.show();
        ToPage2(form, source);
        form.CStructure->setChecked(false); // the raw salvage, compared with the engine's
        // Ticked here, so the engine is run with EnglishText false for the compare.
        form.CEnglish->setChecked(true);
        RunAndConfirm(form);
        const QString expected = EngineText(source, false, false);
        QVERIFY2(expected.contains(QStringLiteral("A修复B")), qPrintable(expected));
        QCOMPARE(form.MRich->toPlainText(), expected);
    }

    // The fourth option, ticked from the start, reads the document's structure: a Chinese
    // document comes out with every option as it starts (the raw salvage would give nothing of it).
    void structureOptionReadsTheDocumentsOwnText()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        fixtures::WordDocumentPlan plan;
        // Two paragraphs in the main story, each ended by CR. They come back with LF ends.
        plan.stories[0] = fixtures::U16("修复文档\r第二段\r");
        plan.eightBit = { false };
        const std::string source = dir.file("structure.doc");
        WriteFile(source, fixtures::BuildWordDocument(plan).file);
        TMainForm form;
        form.show();
        ToPage2(form, source);
        QVERIFY(form.CStructure->isChecked()); // as it starts
        RunAndConfirm(form);
        QCOMPARE(form.MRich->toPlainText(), QStringLiteral("修复文档\n第二段\n"));
        // The raw salvage with English text finds none of these characters; only the structure
        // reading recovers them.
        QVERIFY(!EngineText(source, true, false).contains(QStringLiteral("修复")));
    }

    void stopDuringStage1()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        // 6 MiB of padding, so the slowed copy takes several reads.
        const std::string source = BuildDocument(dir, "big.doc", false, 6u << 20);
        TMainForm form;
        form.show();
        ToPage2(form, source);
        // This first run happens before the hooks are installed, so it goes at full speed.
        RunAndConfirm(form); // a full run first, so the preview holds text
        QVERIFY(!form.MRich->toPlainText().isEmpty());

        HookedSource::Hooks hooks;
        hooks.readDelay = std::chrono::milliseconds(150);
        // From here on every copy reads through HookedSource, 150 ms per read.
        SourceHooksScope scope(hooks);
        QTest::mouseClick(form.BBack, Qt::LeftButton);
        bool stopped = false;
        bool laterLinesGrey = false;
        uitest::Poller stopper([&] {
            TStatusForm* status = form.StatusForm();
            // The poller waits for a visible status window and at least one read begun, so the
            // stop lands inside the copy.
            if (!status || !status->isVisible() || hooks.reads.load() == 0)
                return false;
            // During stage 1 only L1 is begun, L2 to L4 are still grey, and the button reads 停止
            // (stop).
            laterLinesGrey = status->Stage == 1 && IsBlack(status->L1) && !IsBlack(status->L2)
                && !IsBlack(status->L3) && !IsBlack(status->L4)
                && status->BOK->text() == QStringLiteral("停止");
            QTest::mouseClick(status->BOK, Qt::LeftButton);
            stopped = true;
            return true;
        });
        ClickNext(form); // returns without an OK: the only click is the stop
        QVERIFY(stopped);
        QVERIFY(laterLinesGrey);
        QVERIFY(form.RepairStop());
        // Fewer than 6 reads means the stop ended the copy early.
        QVERIFY(hooks.reads.load() < 6); // the copy did not read the whole file
        // A stopped run leaves RecoveredStream empty. It still moves to step 3, removes the
        // working file, and the status window goes.
        QCOMPARE(form.RecoveredStream.Size(), std::int64_t(0));
        QVERIFY(form.MRich->toPlainText().isEmpty()); // not the earlier run's text
        QVERIFY(!FileExists(form.WorkFileName));
        QCOMPARE(form.Steps().Step(), 3);
        QVERIFY(form.StatusForm() == nullptr);
    }

    void failingCopyWorkerDoesNotHang()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const std::string source = BuildDocument(dir, "doc.doc", false);
        HookedSource::Hooks hooks;
        // Size throws in the copy. The run must still reach stage 4 with OK, showing no error
        // message.
        hooks.failSize = true;
        SourceHooksScope scope(hooks);
        TMainForm form;
        form.show();
        ToPage2(form, source);
        RunAndConfirm(form);
        QCOMPARE(form.Steps().Step(), 3);
        QVERIFY(form.MRich->toPlainText().isEmpty()); // nothing was copied
        QVERIFY(dialogs.errors.isEmpty());
    }

    void failingEngineWorkerDoesNotHang()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const std::string source = BuildDocument(dir, "doc.doc", false);
        TMainForm form;
        HookedSource::Hooks hooks;
        std::string blocked;
        // Once copied, the working file becomes a folder: the engine cannot read it and fails.
        hooks.onClose = [&form, &blocked] {
            // The working file's name is kept so the folder put in its place can be removed at the
            // end.
            blocked = form.WorkFileName;
            std::filesystem::remove(blocked);
            // A folder now has the working file's name, so the engine fails to read it.
            std::filesystem::create_directory(blocked);
        };
        SourceHooksScope scope(hooks);
        form.show();
        ToPage2(form, source);
        RunAndConfirm(form);
        QCOMPARE(form.Steps().Step(), 3);
        QVERIFY(form.MRich->toPlainText().isEmpty());
        QVERIFY(!blocked.empty());
        // remove succeeds on this folder because it is empty.
        std::filesystem::remove(blocked);
    }

    void saveAsksBeforeReplacing()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const std::string target = dir.file("out.doc");
        WriteFile(target, fixtures::ToBytes("old"));
        TMainForm form;
        // Seventeen bytes, two of them above ASCII. sizeof is 18, and minus 1 drops the
        // terminating zero.
        const char text[] = "salvaged\r\ntext \xB2\xE2";
        form.RecoveredStream.WriteBuffer(text, sizeof text - 1);
        // The spaces around the path are trimmed, since the existing out.doc is still found and
        // asked about.
        form.ESaveFile->setText(QString::fromStdString("  " + target + " "));

        // Answering no cancels: SaveResults returns false, the file keeps "old", the log stays
        // empty, and LSaving reads 已取消 (cancelled).
        dialogs.answers = { false };
        QVERIFY(!form.SaveResults());
        QCOMPARE(dialogs.questions, QStringList({ QStringLiteral("目标文件已存在，您要覆盖吗？") }));
        QCOMPARE(FileBytes(target), std::string("old"));
        QCOMPARE(form.LSaving->text(), QStringLiteral("已取消。"));
        QCOMPARE(form.LLog->count(), 0);
        QVERIFY(!form.BBack->isEnabled() && form.BNext->isEnabled());

        // Two answers in order: replace the file, then do not open it.
        dialogs.answers = { true, false }; // replace; do not open
        QVERIFY(form.SaveResults());
        // The 17 bytes are saved as they were, with no code page conversion.
        QCOMPARE(FileBytes(target), std::string(text, sizeof text - 1));
        QCOMPARE(form.LSaving->text(), QStringLiteral("已完成。"));
        QVERIFY(dialogs.opened.isEmpty());
        QCOMPARE(form.LLog->count(), 1); // pictures unticked: the text file only
    }

    void savedPicturesAndAFailedOneInTheLog()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        // A separate folder for the pictures, so moving them out of it can be seen.
        TempDir temp;
        const std::string first = temp.file("1.JPG");
        const std::string second = temp.file("2.PNG");
        // Never written, so saving this third picture fails and is marked so in the log.
        const std::string gone = temp.file("3.GIF");
        WriteFile(first, fixtures::ToBytes("jpeg bytes"));
        WriteFile(second, fixtures::ToBytes("png bytes"));
        TMainForm form;
        form.LImage->setChecked(true);
        // Set directly, skipping a run, and cleared at the end because the list is global.
        PictureList = { first, second, gone };
        form.RecoveredStream.WriteBuffer("text", 4);
        // Only the last extension is dropped for picture names: "a.b.doc" gives "a.b_Image1.JPG".
        // Pictures are numbered in list order and keep their own extensions.
        form.ESaveFile->setText(QString::fromStdString(dir.file("a.b.doc")));
        QVERIFY(form.SaveResults());
        QStringList log;
        for (int row = 0; row < form.LLog->count(); ++row)
            log << form.LLog->item(row)->text();
        QCOMPARE(log,
            QStringList({ QStringLiteral("a.b.doc"), QStringLiteral("a.b_Image1.JPG"),
                QStringLiteral("a.b_Image2.PNG"), QStringLiteral("a.b_Image3.GIF (保存失败)") }));
        QCOMPARE(FileBytes(dir.file("a.b_Image2.PNG")), std::string("png bytes"));
        QVERIFY(!FileExists(first)); // moved, so the temporary file went
        // The final message counts the pictures that failed, one here.
        QVERIFY(dialogs.messages.last().contains(QStringLiteral("1 张图片未能保存")));
        PictureList.clear();
    }

    void unwritableTargetLeavesTheLogEmpty()
    {
        uitest::ScriptedDialogs dialogs;
        TMainForm form;
        form.RecoveredStream.WriteBuffer("text", 4);
        // A folder that does not exist is named in the message, with its trailing slash. Nothing
        // is logged.
        form.ESaveFile->setText(QStringLiteral("/no/such/folder/out.doc"));
        QVERIFY(!form.SaveResults());
        QCOMPARE(form.LLog->count(), 0);
        QCOMPARE(dialogs.messages, QStringList({ QStringLiteral("文件夹不存在：/no/such/folder/") }));
        QCOMPARE(form.LSaving->text(), QStringLiteral("已取消。"));
        QVERIFY(!form.BBack->isEnabled() && form.BNext->isEnabled());
    }

    void closeButtonAsksAndMenuDoesNot()
    {
        uitest::ScriptedDialogs dialogs;
        TMainForm form;
        form.show();
        // The first question is answered no, so the window stays. The second answer is yes and
        // closes it.
        dialogs.answers = { false };
        QTest::mouseClick(form.BClose, Qt::LeftButton);
        QCOMPARE(dialogs.questions, QStringList({ QStringLiteral("确认要退出 Kessarin 吗？") }));
        QVERIFY(form.isVisible());
        dialogs.answers = { true };
        QTest::mouseClick(form.BClose, Qt::LeftButton);
        QVERIFY(!form.isVisible());

        TMainForm other;
        other.show();
        // The menu's close action shuts the window without a question, so only the two questions
        // above were asked.
        other.Close1->trigger();
        QVERIFY(!other.isVisible());
        QCOMPARE(dialogs.questions.size(), 2);
    }

    void darkPaletteKeepsEveryTextReadable()
    {
        const QPalette original = QApplication::palette();
        // The dark palette applies only inside the block below. Every window in it is destroyed
        // before the original palette is put back.
        QApplication::setPalette(uitest::DarkPalette());
        {
            TMainForm form;
            form.show();
            ExpectReadable(&form);
            // The preview's base colour under the dark palette is (30, 30, 30).
            QCOMPARE(form.MRich->palette().color(QPalette::Base), QColor(30, 30, 30));
            TStatusForm status(&form);
            // L1 begun and L2 not: only the begun line takes the text colour, and both must still
            // reach 4.5:1.
            status.SetLineBegun(status.L1, true);
            status.SetLineBegun(status.L2, false);
            ExpectReadable(&status);
            QVERIFY(IsBlack(status.L1) && !IsBlack(status.L2));
            TImageForm viewer(&form);
            ExpectReadable(&viewer);
            TAboutBox about(&form);
            ExpectReadable(&about);
            const QColor aboutPanel = about.Panel1->palette().color(QPalette::Window);
            // The program's name colour on the about panel is held to the same 4.5:1 limit.
            QVERIFY(kit::ContrastRatio(artwork::NameColour(aboutPanel, about.Panel1->palette().color(QPalette::WindowText)),
                        aboutPanel)
                >= 4.5);
            // A begun line keeps the window's text colour when the window is not the active one,
            // as themes that dim an inactive window's text have it.
            QPalette dimmed = status.PLog->palette();
            // Only the Inactive group's Text is dimmed, to the grey (190, 190, 190).
            dimmed.setColor(QPalette::Inactive, QPalette::Text, QColor(190, 190, 190));
            status.PLog->setPalette(dimmed);
            // Marked begun again after the palette change, so L1 takes the new colours for both
            // groups.
            status.SetLineBegun(status.L1, true);
            for (auto group : { QPalette::Active, QPalette::Inactive })
                QCOMPARE(status.L1->palette().color(group, QPalette::WindowText),
                    status.PLog->palette().color(group, QPalette::Text));
        }
        QApplication::setPalette(original);
        // In a light theme the panels the layout wants white are white, with black text.
        TMainForm light;
        QCOMPARE(light.Panel1->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(light.Label4->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    // Each control the keyboard reaches, and the preview and the log, says to a screen reader
    // what it is and what it does.
    void everyControlHasAnAccessibleNameAndDescription()
    {
        TMainForm form;
        form.show();
        int controls = 0;
        for (QWidget* widget : form.findChildren<QWidget*>()) {
            // Line edits, every button, and the preview and the log count as controls.
            const bool control = qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractButton*>(widget)
                || widget == form.MRich || widget == form.LLog;
            // Qt's own helpers (the menu bar's overflow button, the tab bar's arrows) are Qt's.
            if (!control || widget->objectName().startsWith(QLatin1String("qt_"))
                || qobject_cast<QTabBar*>(widget->parentWidget()))
                continue;
            ++controls;
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
            QVERIFY2(access, qPrintable(widget->objectName()));
            QVERIFY2(!access->text(QAccessible::Name).isEmpty(), qPrintable(widget->objectName()));
            QVERIFY2(!access->text(QAccessible::Description).isEmpty(), qPrintable(widget->objectName()));
        }
        // At least 15 controls must be found, so the loop cannot pass while seeing next to none.
        QVERIFY(controls >= 15);

        // The preview's painted text reaches screen readers through the text interface.
        form.MRich->setText("salvaged\r\ntext");
        // The CR LF set just before appears as LF in the accessible text.
        QAccessibleInterface* preview = QAccessible::queryAccessibleInterface(form.MRich);
        QVERIFY(preview && preview->textInterface());
        QCOMPARE(preview->textInterface()->text(0, preview->textInterface()->characterCount()),
            QStringLiteral("salvaged\ntext"));
        // The preview reports itself read-only, and a full selection counts as one selection.
        QVERIFY(preview->state().readOnly);
        form.MRich->selectAll();
        QCOMPARE(preview->textInterface()->selectionCount(), 1);
    }

    // What a desktop program remembers: the options, the last folder and the recent files
    // across starts, in Qt's settings; F1 opens the short manual.
    void settingsOutliveTheWindowAndF1ShowsTheManual()
    {
        TempDir config;
        // Settings go to a temporary folder, so the user's own file is untouched. Saving them is
        // turned off again at the end.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config.path()));
        TMainForm::RememberSettings(true);
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const std::string source = BuildDocument(dir, "remembered.doc", false);
        {
            TMainForm form;
            form.show();
            // The first start's defaults: structure ticked, pictures unticked, and no recent
            // files, so the recent menu is greyed.
            QVERIFY(form.CStructure->isChecked() && !form.LImage->isChecked()); // as at a first start
            QVERIFY(!form.Recent1->isEnabled());
            ToPage2(form, source);
            form.LImage->setChecked(true);
            form.CStructure->setChecked(false);
            form.CMax->setChecked(true);
            // The run adds the source to the recent files.
            RunAndConfirm(form);
        }
        {
            TMainForm again;
            again.show();
            // The second window starts with the options the first one left.
            QVERIFY(again.LImage->isChecked() && !again.CStructure->isChecked() && again.CMax->isChecked());
            QVERIFY(!again.CEnglish->isChecked());
            QCOMPARE(again.Recent1->actions().size(), 1);
            QCOMPARE(again.Recent1->actions().first()->text().toStdString(), source);
            // Choosing the recent entry puts its path in the name box.
            again.Recent1->actions().first()->trigger();
            QCOMPARE(again.EFilename->text().toStdString(), source);
            // The file dialog opens in the folder of the last source.
            again.BFile->click();
            QCOMPARE(dialogs.openFileFolder.toStdString(), dir.path());
            // F1 reaches the window only when it is the active one.
            QVERIFY(QTest::qWaitForWindowActive(&again));
            QTest::keyClick(&again, Qt::Key_F1);
            QCOMPARE(dialogs.messages.size(), 1);
            // The manual names each option by the first word of its box's text, taken up to the
            // first space.
            for (QCheckBox* option : { again.CEnglish, again.LImage, again.CMax, again.CStructure })
                QVERIFY(dialogs.messages.first().contains(option->text().section(QLatin1Char(' '), 0, 0)));
        }
        // The settings file lies under the path set above, in a folder named after the
        // application.
        QVERIFY(QFileInfo::exists(QString::fromStdString(config.file("Kessarin/Kessarin.conf"))));
        TMainForm::RememberSettings(false);
    }

    // The preview's text can be selected, copied and searched from the keyboard.
    void previewSelectsCopiesAndFinds()
    {
        uitest::ScriptedDialogs dialogs;
        TTextPreview preview;
        std::string text = "first line\r\n";
        for (int line = 0; line < 200; ++line)
            text += "filler " + std::to_string(line) + "\r\n";
        text += "the Needle here\r\nand a needle again\r\n";
        preview.setText(text);
        preview.resize(300, 120);
        preview.show();
        QVERIFY(QTest::qWaitForWindowActive(&preview));

        QTest::keyClick(&preview, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&preview, Qt::Key_C, Qt::ControlModifier);
        // Ctrl+A then Ctrl+C copies all the text, in the form toPlainText gives.
        QCOMPARE(QGuiApplication::clipboard()->text(), preview.toPlainText());

        dialogs.textAnswer = QStringLiteral("needle");
        QTest::keyClick(&preview, Qt::Key_F, Qt::ControlModifier);
        // The search ignores case, so "needle" first finds "Needle". F3 then finds the next match
        // and, after the last one, wraps to the first.
        QCOMPARE(preview.selectedText(), QStringLiteral("Needle"));
        QVERIFY(preview.firstVisibleLine() > 150); // scrolled to it
        QTest::keyClick(&preview, Qt::Key_F3);
        QCOMPARE(preview.selectedText(), QStringLiteral("needle"));
        QTest::keyClick(&preview, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("needle"));
        QTest::keyClick(&preview, Qt::Key_F3); // round to the first again
        QCOMPARE(preview.selectedText(), QStringLiteral("Needle"));
        QVERIFY(dialogs.messages.isEmpty());

        // A word that is not there gives exactly one message and clears the selection.
        dialogs.textAnswer = QStringLiteral("nowhere");
        QTest::keyClick(&preview, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY(preview.selectedText().isEmpty());
    }

    void artworkIsDrawnAtThePixelRatio()
    {
        for (qreal ratio : { 1.0, 1.5, 2.0 }) {
            const std::pair<QPixmap, QSize> pictures[] = {
                { artwork::ProgramIcon(32, ratio), QSize(32, 32) },
                { artwork::SidePicture(118, 238, ratio), QSize(118, 238) },
                { artwork::TickBox(true, ratio), QSize(13, 13) },
                { artwork::SmallIcon(artwork::Small::Folder, ratio), QSize(16, 16) },
                { artwork::PictureIcon(ratio), QSize(32, 32) },
                { artwork::NameBanner(80, 20, Qt::white, Qt::black, ratio), QSize(80, 20) },
            };
            for (const auto& [picture, size] : pictures) {
                QCOMPARE(picture.devicePixelRatio(), ratio);
                QCOMPARE(picture.deviceIndependentSize().toSize(), size);
                // Pixel size is the logical size times the ratio, rounded up: the 13 px tick box
                // at 1.5 gives 19.5, which is 20.
                QCOMPARE(picture.size(), QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)));
            }
        }
        // Drawn, not scaled: at twice the ratio the icon has more distinct shades on its edges.
        auto shades = [](const QPixmap& picture) {
            QSet<QRgb> colours;
            const QImage image = picture.toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    colours.insert(image.pixel(x, y));
            return colours.size();
        };
        // A bitmap drawn at ratio 2 has more distinct colours than the same icon at ratio 1.
        QVERIFY(shades(artwork::ProgramIcon(32, 2)) > shades(artwork::ProgramIcon(32, 1)));
    }

    void keyboardDropAndPasteNameTheFile()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const std::string source = BuildDocument(dir, "named by keys.doc", false);
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // A pasted address becomes the file's path.
        form.EFilename->setText(QUrl::fromLocalFile(QString::fromStdString(source)).toString());
        QCOMPARE(form.EFilename->text().toStdString(), source);
        QVERIFY(form.EFilename->hasFocus());
        // Return in the name box acts as Next.
        QTest::keyClick(form.EFilename, Qt::Key_Return);
        QCOMPARE(form.Steps().Step(), 2);
        QVERIFY(form.LImage->hasFocus()); // the page's first control not greyed
        // Alt+B triggers Back. The click is animated, so the step changes only after the wait.
        QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
        QTest::qWait(200); // the click is animated
        QCOMPARE(form.Steps().Step(), 1);

        // A file dropped on the window names it, from any page but not while a run works.
        form.EFilename->clear();
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(source)) });
        // The window accepts a drag of one local file.
        QDragEnterEvent enter(QPoint(250, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QVERIFY(enter.isAccepted());
        // The drop names the file without any message.
        QDropEvent drop(QPointF(250, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
        QCOMPARE(form.EFilename->text().toStdString(), source);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void aStoppedRunSaysSoAndCountsNoPictures()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const std::string source = BuildDocument(dir, "big.doc", true, 6u << 20);
        HookedSource::Hooks hooks;
        hooks.readDelay = std::chrono::milliseconds(100);
        SourceHooksScope scope(hooks);
        TMainForm form;
        form.show();
        ToPage2(form, source);
        form.LImage->setChecked(true);
        bool lockedDuringRun = false;
        uitest::Poller stopper([&] {
            TStatusForm* status = form.StatusForm();
            // Waits for two reads, so the copy is under way when the stop is clicked.
            if (!status || !status->isVisible() || hooks.reads.load() < 2)
                return false;
            // While the run works, the options and the code page menu are greyed. They are enabled
            // again once it has ended.
            lockedDuringRun = !form.CEnglish->isEnabled() && !form.LImage->isEnabled()
                && !form.CMax->isEnabled() && !form.CodePage1->isEnabled();
            QTest::mouseClick(status->BOK, Qt::LeftButton);
            return true;
        });
        ClickNext(form);
        QVERIFY(lockedDuringRun);
        QVERIFY(form.LImage->isEnabled() && form.CodePage1->isEnabled());
        QCOMPARE(form.Steps().Step(), 3);
        // A stopped run puts a notice in the preview, hides the pictures panel, and gives
        // RunAgainHint.
        QCOMPARE(form.MRich->notice(), QStringLiteral("修复已被停止, 没有恢复任何文本."));
        QVERIFY(form.PImage->isHidden());
        QCOMPARE(form.Page3->Label12->text(), TPreviewPage::RunAgainHint());
    }

    void emptyPreviewsSayWhyAndEnglishTextPointsToTheOption()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const std::string empty = dir.file("empty.doc");
        // A zero-byte file runs to the end and yields the "no text found" notice.
        WriteFile(empty, {});
        TMainForm form;
        form.show();
        ToPage2(form, empty);
        RunAndConfirm(form);
        QCOMPARE(form.MRich->notice(), QStringLiteral("在这个文件中没有找到文本."));

        // UTF-16 text read with the English option: the hint names the "not English" option.
        Bytes utf16;
        // Chinese characters only, no ASCII: 12 lines of 3 units at 2 bytes each, 72 bytes in all.
        for (int line = 0; line < 12; ++line)
            for (unsigned unit : { 0x4FEEu, 0x590Du, 0x000Du }) {
                utf16.push_back(static_cast<std::uint8_t>(unit & 0xFF));
                utf16.push_back(static_cast<std::uint8_t>(unit >> 8));
            }
        const std::string chinese = dir.file("cn.doc");
        WriteFile(chinese,
            fixtures::BuildCompoundFile({ { "WordDocument",
                fixtures::MakeWordStream(
                    0xA5EC, 0xC1, 1536, 1536 + static_cast<std::int32_t>(utf16.size()), utf16, 4096) } }));
        // Two clicks go from page 3 to page 2, then to page 1.
        QTest::mouseClick(form.BBack, Qt::LeftButton);
        QTest::mouseClick(form.BBack, Qt::LeftButton);
        ToPage2(form, chinese);
        form.CStructure->setChecked(false); // the raw salvage, compared with the engine's
        form.CMax->setChecked(true);
        RunAndConfirm(form);
        QVERIFY(form.PMax->isVisibleTo(&form));
        QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label12"))->text(), TPreviewPage::NotEnglishHint());
        // The hint quotes CEnglish's exact text, so it names the very box to tick.
        QVERIFY(TPreviewPage::NotEnglishHint().contains(form.CEnglish->text()));
    }

    void theCopyBarMovesWhileAQuestionIsOpen()
    {
        // The real message box, with its own modal loop.
        TempDir dir;
        const std::string source = BuildDocument(dir, "big.doc", false, 6u << 20);
        HookedSource::Hooks hooks;
        hooks.readDelay = std::chrono::milliseconds(60);
        SourceHooksScope scope(hooks);
        TMainForm form;
        form.show();
        ToPage2(form, source);
        int atQuestion = -1;
        int whileOpen = -1;
        QElapsedTimer opened;
        // The first time a message box is active, the bar's value is noted and a timer started.
        // Once 500 ms have passed the value is read again and No is clicked.
        uitest::Poller answerer([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return false;
            if (atQuestion < 0) {
                atQuestion = form.StatusForm()->PBar1->value();
                opened.start();
                return false;
            }
            if (opened.elapsed() < 500)
                return false;
            whileOpen = form.StatusForm()->PBar1->value();
            box->button(QMessageBox::No)->click();
            return true;
        });
        uitest::Poller closer([&] {
            // Close is clicked once the status window exists and two reads have begun, so its
            // question opens during the copy.
            if (!form.StatusForm() || hooks.reads.load() < 2)
                return false;
            QTest::mouseClick(form.BClose, Qt::LeftButton); // asks, and waits for the answer
            return true;
        });
        // RunAndConfirm's own poller still clicks OK at stage 4 after the question is answered.
        RunAndConfirm(form);
        QVERIFY(atQuestion >= 0);
        QVERIFY2(
            whileOpen > atQuestion, qPrintable(QStringLiteral("%1 -> %2").arg(atQuestion).arg(whileOpen)));
        // Answering No keeps the window open.
        QVERIFY(form.isVisible());
    }

    void theFileMenuChoosesTheCodePage()
    {
        const unsigned original = SystemCodePage();
        TMainForm form;
        const QList<QAction*> choices = form.CodePage1->actions();
        // At least eight code pages are offered.
        QVERIFY(choices.size() >= 8);
        // The locale's comes first, checked.
        QCOMPARE(choices.first()->data().toUInt(), LocaleCodePage());
        // The first choice is the locale's code page. It is checked exactly when the current page
        // equals it.
        QVERIFY(choices.first()->isChecked() == (original == LocaleCodePage()));
        for (QAction* choice : choices) {
            if (choice->data().toUInt() != 936)
                continue;
            // Triggering the 936 choice makes it current and checks it. It is still current after
            // the loop, and the original is put back.
            choice->trigger();
            QCOMPARE(SystemCodePage(), 936u);
            QVERIFY(choice->isChecked());
        }
        QCOMPARE(SystemCodePage(), 936u);
        SetSystemCodePage(original);
    }

    // One language at a time: Chinese under a Chinese locale, English under any other, C
    // included; every text of every window, the ones set while the wizard works too.
    void oneLanguageAtATime()
    {
        struct Case {
            QLocale locale;
            bool english;
        };
        const Case cases[] = {
            { QLocale(QLocale::English, QLocale::UnitedStates), true },
            { QLocale(QLocale::German, QLocale::Germany), true },
            { QLocale::c(), true },
            { QLocale(QLocale::Chinese, QLocale::China), false },
            { QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan), false },
        };
        // Any character at or above U+2E80 counts as Chinese.
        auto hasChinese = [](const QString& text) {
            return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
        };
        for (const Case& c : cases) {
            const QString name = c.locale.name();
            // InstallTranslations returns true when it chose English, so the German and C locales
            // get English too.
            QCOMPARE(InstallTranslations(c.locale), c.english);
            uitest::ScriptedDialogs dialogs;
            TMainForm form;
            TStatusForm status(&form);
            TStatusForm search(&form);
            search.ShowMediumSearch();
            TAboutBox about(&form);
            TImageForm viewer(&form);
            QStringList texts;
            for (QWidget* window : std::initializer_list<QWidget*> { &form, &status, &search, &about, &viewer })
                texts += uitest::VisibleTexts(window);
            // The texts the wizard sets as it goes.
            texts << StepText(wizard_text::Finish) << StepText(wizard_text::NextAfterReset)
                  << StepText(wizard_text::UseNextButton) << TStatusForm::tr("停止") << TStatusForm::tr("确定")
                  << TPreviewPage::tr("共找到 %1 张嵌入的图片") << TPreviewPage::RawSalvageHint();
            // PCChanging is called directly, so the message it shows joins the texts checked
            // below.
            form.PCChanging();
            texts += dialogs.messages;
            for (const QString& text : texts) {
                // Names that are the same in every language: the program's, the formats'.
                QString words = text;
                // Known names are removed before the Chinese check, which refuses any run of three
                // or more Latin letters. The English check uses the full text.
                for (const char* same : { "Kessarin", "Word", "UTF-8", "GBK", "Big5", "Shift-JIS", "CP", "DOC",
                         "MS", "XP", "kessarin-cli", "rescue", "Microsoft", "Unicode", "build", "docx" })
                    words.remove(QLatin1String(same));
                if (c.english)
                    QVERIFY2(!hasChinese(text), qPrintable(name + ": " + text));
                else
                    QVERIFY2(!words.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))),
                        qPrintable(name + ": " + text));
            }
        }
        // Traditional Chinese under Taiwan's locale, Qt's own texts too.
        QVERIFY(!InstallTranslations(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)));
        {
            TMainForm form;
            QCOMPARE(form.BClose->text(), QStringLiteral("關閉"));
            QCOMPARE(StepText(wizard_text::SourceNotFound), QStringLiteral("找不到您的檔案。"));
        }
        // Simplified Chinese is installed again at the end, and Qt's own "&Yes" comes out
        // translated.
        InstallTranslations(QLocale(QLocale::Chinese, QLocale::China));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
    }

    void closeDuringARunWaitsForIt()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const std::string source = BuildDocument(dir, "big.doc", false, 6u << 20);
        HookedSource::Hooks hooks;
        hooks.readDelay = std::chrono::milliseconds(150);
        SourceHooksScope scope(hooks);
        TMainForm form;
        form.show();
        ToPage2(form, source);
        bool refusedWhileRunning = false;
        uitest::Poller closer([&] {
            if (!form.StatusForm() || hooks.reads.load() == 0)
                return false;
            // Starting recovery and closing are both refused while the run works: the window stays
            // and the action is greyed.
            form.StartRecovery1->trigger(); // refused: the wizard must not restart inside a run
            form.close();
            refusedWhileRunning
                = form.isVisible() && form.Steps().Step() == 2 && !form.StartRecovery1->isEnabled();
            return true;
        });
        ClickNext(form);
        QVERIFY(refusedWhileRunning);
        QVERIFY(form.RepairStop());
        // The close takes effect once the run has ended. The action is enabled again and the busy
        // cursor is gone.
        QVERIFY(!form.isVisible()); // closed once the run had ended
        QVERIFY(form.StartRecovery1->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr); // busy only until then
    }

    void closeDuringTheAnalysisStopsTheEngine()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        // 8 MiB of padding and no hooks, so the copy goes at full speed and the poller acts only
        // once the status window shows stage 2.
        const std::string source = BuildDocument(dir, "doc.doc", false, 8u << 20);
        TMainForm form;
        form.show();
        ToPage2(form, source);
        bool busyWhileClosing = false;
        uitest::Poller closer([&] {
            if (!form.StatusForm() || form.StatusForm()->Stage != 2)
                return false;
            form.close();
            // During the analysis, closing shows the busy cursor and sets RepairStop.
            busyWhileClosing = QApplication::overrideCursor() != nullptr && form.RepairStop();
            return true;
        });
        ClickNext(form);
        QVERIFY(busyWhileClosing);
        // When ClickNext returns, the window has closed and the busy cursor is gone.
        QVERIFY(!form.isVisible());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
};

// QTEST_MAIN makes the QApplication and runs every slot above.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
