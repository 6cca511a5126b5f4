// The wizard's save step tried as a careless user and as an attacker would: every name it is
// asked to write is checked, questions name every file they would replace, nothing is written
// over the damaged file or through a link, and a failed save says why in the window's language
// and leaves nothing cut off. Then the ways the program can be ended.
#include "UiTestSupport.h"

#include "pictures/ImgExtUnit.h"
#include "platform/MemoryStream.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"
#include "ui/MainUnit.h"
#include "ui/PreviewPage.h"
#include "ui/RepairStatusUnit.h"
#include "ui/SavePage.h"
#include "ui/TextPreview.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <optional>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kessarin;
using kessarin::fixtures::Bytes;
using kessarin::fixtures::FileSizeLimit;
using kessarin::fixtures::ListFolder;
using kessarin::fixtures::ReadFile;
using kessarin::fixtures::TempDir;
using kessarin::fixtures::ToBytes;
using kessarin::fixtures::WriteFile;

namespace {

// Content of the damaged source; every check that the source is untouched compares against it.
const Bytes kOriginal = ToBytes("the only copy of the damaged document");

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling link or a FIFO counts as existing.
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsLink(const std::string& path)
{
    struct stat info { };
    // True only for a name that is itself a symbolic link, used to prove a link was left as a link
    // instead of being replaced.
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A folder that refuses writes: a read-only bind mount for root, else no write permission.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::string& folder)
        : m_path(folder)
    {
        // Root is not held back by permission bits, so the folder is bind-mounted onto itself and
        // that mount remounted read-only; both calls must succeed, and both fail without the
        // privilege.
        m_mounted = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0
            && ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        // Otherwise the owner keeps only read and search rights, which refuses new files to an
        // ordinary user.
        if (!m_mounted)
            ::chmod(folder.c_str(), 0500);
    }
    ~UnwritableFolder()
    {
        // The detached unmount lets the mount go even while it is in use; permissions go back to
        // 0700 in either case so the temporary folder can be removed.
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
        ::chmod(m_path.c_str(), 0700);
    }
    // Copying is deleted so the unmount and chmod run once.
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

private:
    std::string m_path;
    bool m_mounted = false;
};

// A tmpfs of the size given mounted on a folder while it lives (root only).
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, std::size_t bytes)
        : m_path(folder)
    {
        // size caps the file system in bytes, and mode 0700 keeps its root private.
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        // Success is recorded; callers check Mounted() and skip the case when mounting is refused.
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

// What goes wrong while the save works, or what the user does instead of answering.
enum class Fault {
    None,
    DiskFull, // as a file size limit fails writes: EFBIG
    NoSpaceLeft, // a real full file system: ENOSPC
    FolderRefusesWrites,
    // Another file named like the text appears while the replace question is open.
    TextAppearsMeanwhile,
    // A file named like the picture appears while the replace question is open.
    PictureAppearsMeanwhile,
    NoText, // the run recovered nothing
    EnterAtTheQuestion, // the real question, answered by Enter alone
};

struct SaveCase {
    const char* name;
    // Makes what the case needs in dir and answers the name typed on page 4.
    std::function<std::string(const TempDir& dir)> setUp;
    // Answers to questions in the order asked: the replace question first, then the one about
    // opening.
    std::deque<bool> answers;
    // What SaveResults must return.
    bool saved;
    // What the question (empty: none is asked) and the message or error (empty: none) say.
    QString asks;
    QString says;
    // Runs after the save to inspect what is on disk.
    std::function<void(const TempDir& dir)> check;
    Fault fault = Fault::None;
    // The pictures not placed wait, under their names, in a folder of their own the message names.
    bool picturesSetAside = false;
};

// A one-paragraph Word 97 document, with a JPEG of 90 KB in a stream of its own when asked.
void WriteDocument(const std::string& path, bool withPicture = false)
{
    const Bytes text = ToBytes("Kessarin keeps the text when the pictures do not fit.\r");
    // A single WordDocument stream with the text placed from offset 1024 to 1024 plus its length;
    // the other arguments are passed as they stand.
    std::vector<fixtures::CfbStream> streams { { "WordDocument",
        fixtures::MakeWordStream(0xA5EC, 0xC1, 1024, 1024 + static_cast<std::int32_t>(text.size()), text, 4096) } };
    if (withPicture) {
        Bytes picture = { 0xFF, 0xD8, 0xFF, 0xE0 };
        // Padded with 0x90 up to 90 × 1024 = 92160 bytes.
        picture.resize(90 * 1024, 0x90);
        streams.push_back({ "Data", picture });
    }
    // All streams are packed into one compound file at path.
    WriteFile(path, fixtures::BuildCompoundFile(streams));
}

// Next on page 2, answering the status window's OK once the run is done.
void RunToPage3(TMainForm& form)
{
    uitest::Poller okClicker([&] {
        TStatusForm* status = form.StatusForm();
        if (!status || status->Stage != 4 || !status->isVisible())
            return false;
        QTest::mouseClick(status->BOK, Qt::LeftButton);
        return true;
    });
    // Unlike its namesake in the structure tests, it checks no step; callers compare with 3 where
    // it matters.
    QTest::mouseClick(form.BNext, Qt::LeftButton);
}

// Sets an environment variable for the length of a scope.
class EnvironmentScope {
public:
    // Whether the variable was set is stored apart from its value, because qgetenv gives an empty
    // value both for an unset and for an empty variable.
    EnvironmentScope(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentScope()
    {
        // Restores an earlier value, even an empty one, or unsets a variable that was not set
        // before.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    // Holds the pointer only, so the name must outlive the scope; the callers pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class SaveSafetyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Kessarin")); }
    void cleanupTestCase() { RemovePrivateTempDir(); }

    void everySaveTargetIsCheckedAndNothingIsLost()
    {
        // Question and message fragments: asks is compared whole with the first question, says is
        // searched for in the joined messages and errors.
        const QString exists = QStringLiteral("目标文件已存在，您要覆盖吗？");
        const QString isSource = QStringLiteral("就是要修复的受损文件，不能覆盖");
        const QString notRegular = QStringLiteral("不是普通文件");
        auto source = [](const TempDir& dir) { return dir.file("damaged.doc"); };
        // untouched proves the damaged file still holds kOriginal; nothingWritten adds that
        // out.doc was never made.
        auto untouched = [&](const TempDir& dir) { QCOMPARE(ReadFile(source(dir)), kOriginal); };
        auto nothingWritten = [&](const TempDir& dir) {
            untouched(dir);
            QVERIFY(!Exists(dir.file("out.doc")));
        };
        // Makes a symbolic link, without checking the result, and returns the link's path.
        auto linkTo = [](const std::string& target, const std::string& link) {
            ::symlink(target.c_str(), link.c_str());
            return link;
        };

        // Each case types a target on page 4 and gives its answers in order; the staged picture is
        // saved beside the text as the target's name before .doc followed by _Image1.JPG.
        const std::vector<SaveCase> cases = {
            { "a picture name is taken, No",
                [](const TempDir& dir) {
                    // The picture's name is taken, so the question names only out_Image1.JPG; No
                    // leaves no text written and the older picture as it was.
                    WriteFile(dir.file("out_Image1.JPG"), ToBytes("older"));
                    return dir.file("out.doc");
                },
                { false }, false, exists + QStringLiteral("\n\nout_Image1.JPG"), {},
                [&](const TempDir& dir) {
                    nothingWritten(dir);
                    QCOMPARE(ReadFile(dir.file("out_Image1.JPG")), ToBytes("older"));
                } },
            { "a picture name is taken, Yes",
                [](const TempDir& dir) {
                    // Yes replaces the older picture with the staged bytes, and the second answer
                    // declines opening.
                    WriteFile(dir.file("out_Image1.JPG"), ToBytes("older"));
                    return dir.file("out.doc");
                },
                { true, false }, true, exists + QStringLiteral("\n\nout_Image1.JPG"), {},
                [](const TempDir& dir) {
                    QCOMPARE(ReadFile(dir.file("out_Image1.JPG")), ToBytes("jpeg bytes"));
                } },
            { "the text and a picture are taken: both are named",
                [](const TempDir& dir) {
                    // Both names are taken, so one question lists out.doc then out_Image1.JPG; No
                    // keeps the older text.
                    WriteFile(dir.file("out.doc"), ToBytes("older"));
                    WriteFile(dir.file("out_Image1.JPG"), ToBytes("older"));
                    return dir.file("out.doc");
                },
                { false }, false, exists + QStringLiteral("\n\nout.doc\nout_Image1.JPG"), {},
                [](const TempDir& dir) { QCOMPARE(ReadFile(dir.file("out.doc")), ToBytes("older")); } },
            { "a picture name is a link to the damaged file",
                [&](const TempDir& dir) {
                    // A picture name linked to the source is refused with the source message
                    // before any question, so nothing is written.
                    linkTo(source(dir), dir.file("out_Image1.JPG"));
                    return dir.file("out.doc");
                },
                { true, false }, false, {}, isSource, nothingWritten },
            { "a picture name is a link elsewhere, Yes",
                [&](const TempDir& dir) {
                    // With the link pointing at another file, Yes must replace the link itself:
                    // victim keeps its bytes and out_Image1.JPG is no longer a link.
                    WriteFile(dir.file("victim"), ToBytes("precious"));
                    linkTo(dir.file("victim"), dir.file("out_Image1.JPG"));
                    return dir.file("out.doc");
                },
                { true, false }, true, exists + QStringLiteral("\n\nout_Image1.JPG"), {},
                [](const TempDir& dir) {
                    QCOMPARE(ReadFile(dir.file("victim")), ToBytes("precious"));
                    QVERIFY(!IsLink(dir.file("out_Image1.JPG")));
                } },
            { "the target is the damaged file", source, { true, false }, false, {}, isSource, untouched },
            { "the target is the damaged file by a ./ path",
                [](const TempDir& dir) { return dir.path() + "/./damaged.doc"; }, { true, false }, false, {},
                isSource, untouched },
            { "the target is a hard link of the damaged file",
                [&](const TempDir& dir) {
                    ::link(source(dir).c_str(), dir.file("hard.doc").c_str());
                    // A hard link is the source's file under another name, so it is refused as the
                    // source too.
                    return dir.file("hard.doc");
                },
                { true, false }, false, {}, isSource, untouched },
            { "the target is a link to the damaged file",
                [&](const TempDir& dir) { return linkTo(source(dir), dir.file("soft.doc")); },
                { true, false }, false, {}, isSource,
                [&](const TempDir& dir) {
                    // The source keeps its bytes and soft.doc is still the link it was.
                    untouched(dir);
                    QVERIFY(IsLink(dir.file("soft.doc")));
                } },
            { "the target is a FIFO",
                [](const TempDir& dir) {
                    ::mkfifo(dir.file("fifo").c_str(), 0600);
                    // A FIFO is not a regular file and is refused without a question.
                    return dir.file("fifo");
                },
                { true, false }, false, {}, notRegular, untouched },
            { "the target is a link to a FIFO",
                [&](const TempDir& dir) {
                    ::mkfifo(dir.file("fifo").c_str(), 0600);
                    // A link to a FIFO is refused for what it points at, and stays a link.
                    return linkTo(dir.file("fifo"), dir.file("to-fifo"));
                },
                { true, false }, false, {}, notRegular,
                [](const TempDir& dir) { QVERIFY(IsLink(dir.file("to-fifo"))); } },
            { "the target is /dev/stdout", [](const TempDir&) { return std::string("/dev/stdout"); },
                { true, false }, false, {}, notRegular,
                [](const TempDir&) { QVERIFY(IsLink("/dev/stdout")); } },
            { "a name of 248 bytes, its pictures' of 255",
                [](const TempDir& dir) { return dir.file(std::string(244, 'n') + ".doc"); }, { false }, true,
                {}, {},
                [](const TempDir& dir) {
                    // 244 n plus .doc is 248 bytes; the picture name, 244 plus the 11 of
                    // _Image1.JPG, is exactly 255, the usual limit for one name, so both are
                    // written. In the next case 251 plus .doc fits at 255 but the picture name of
                    // 262 does not, and the save is refused before writing; then a name of 256
                    // bytes is too long by itself.
                    QVERIFY(Exists(dir.file(std::string(244, 'n') + "_Image1.JPG")));
                } },
            { "a name of 255 bytes, too long for its pictures' names",
                [](const TempDir& dir) { return dir.file(std::string(251, 'n') + ".doc"); }, { false }, false,
                {}, QStringLiteral("太长"), nothingWritten },
            { "a name too long for its folder",
                [](const TempDir& dir) { return dir.file(std::string(256, 'n')); }, { false }, false, {},
                QStringLiteral("太长"), nothingWritten },
            { "the disk fills up while the text is written",
                [](const TempDir& dir) {
                    // A file size limit of 10000 bytes is held during the save, so writing the
                    // 20000-byte text fails; after Yes the older out.doc must still be whole, no
                    // picture written, and the picture set aside.
                    WriteFile(dir.file("out.doc"), ToBytes("older"));
                    return dir.file("out.doc");
                },
                { true }, false, exists, QStringLiteral("无法保存文件“out.doc”"),
                [](const TempDir& dir) {
                    QCOMPARE(ReadFile(dir.file("out.doc")), ToBytes("older"));
                    QVERIFY(!Exists(dir.file("out_Image1.JPG")));
                },
                Fault::DiskFull, true },
            { "the file system is full",
                [](const TempDir& dir) {
                    ::mkdir(dir.file("full").c_str(), 0700);
                    // The full folder becomes a 16384-byte tmpfs in the loop, smaller than the
                    // 20000-byte text, so the write runs out of space and the message must say the
                    // disk is full.
                    return dir.file("full/out.doc");
                },
                { true }, false, exists, QStringLiteral("无法保存文件“out.doc”：磁盘空间不足"),
                [](const TempDir& dir) {
                    QCOMPARE(ReadFile(dir.file("full/out.doc")), ToBytes("older"));
                    // Only out.doc, still holding older, may remain: nothing cut off from the
                    // failed write is left beside it.
                    QCOMPARE(ListFolder(dir.file("full")), std::vector<std::string> { "out.doc" });
                },
                Fault::NoSpaceLeft, true },
            { "the folder refuses writes",
                [](const TempDir& dir) {
                    ::mkdir(dir.file("locked").c_str(), 0700);
                    // No file exists yet, so no question is asked and the No goes unused; the
                    // folder must stay empty.
                    return dir.file("locked/out.doc");
                },
                { false }, false, {}, QStringLiteral("无法保存文件“out.doc”"),
                [](const TempDir& dir) { QVERIFY(ListFolder(dir.file("locked")).empty()); },
                Fault::FolderRefusesWrites, true },
            { "the text appears while the question is open",
                [](const TempDir& dir) {
                    // The question is about the picture; while it is open another out.doc appears,
                    // and the save must refuse with the exists message instead of writing over it.
                    WriteFile(dir.file("out_Image1.JPG"), ToBytes("older"));
                    return dir.file("out.doc");
                },
                { true }, false, exists + QStringLiteral("\n\nout_Image1.JPG"),
                QStringLiteral("目标文件已存在"),
                [](const TempDir& dir) {
                    QCOMPARE(ReadFile(dir.file("out.doc")), ToBytes("another run's text"));
                    QCOMPARE(ReadFile(dir.file("out_Image1.JPG")), ToBytes("older"));
                },
                Fault::TextAppearsMeanwhile, true },
            { "a picture's name appears while the question is open",
                [](const TempDir& dir) {
                    // Here the text is asked about and the picture appears meanwhile: the text is
                    // saved, the other run's picture is kept, and the message counts one picture
                    // not saved.
                    WriteFile(dir.file("out.doc"), ToBytes("older"));
                    return dir.file("out.doc");
                },
                { true, false }, true, exists, QStringLiteral("有 1 张图片未能保存"),
                [](const TempDir& dir) {
                    QCOMPARE(ReadFile(dir.file("out_Image1.JPG")), ToBytes("another run's picture"));
                },
                Fault::PictureAppearsMeanwhile, true },
            { "a run without text never writes an empty text over a file",
                [](const TempDir& dir) {
                    // The run recovered nothing, so even three Yes answers must not replace an
                    // earlier result with an empty text; no question may be asked.
                    WriteFile(dir.file("out.doc"), ToBytes("an earlier good result"));
                    return dir.file("out.doc");
                },
                { true, true, true }, false, {}, {},
                [](const TempDir& dir) {
                    QCOMPARE(ReadFile(dir.file("out.doc")), ToBytes("an earlier good result"));
                    QVERIFY(!Exists(dir.file("out_Image1.JPG")));
                },
                Fault::NoText },
            { "Enter alone at the question replaces nothing",
                [](const TempDir& dir) {
                    // No answers are scripted; Enter alone at the question must take the default,
                    // No, and leave both older files.
                    WriteFile(dir.file("out.doc"), ToBytes("older"));
                    WriteFile(dir.file("out_Image1.JPG"), ToBytes("older"));
                    return dir.file("out.doc");
                },
                {}, false, exists + QStringLiteral("\n\nout.doc\nout_Image1.JPG"), {},
                [](const TempDir& dir) {
                    QCOMPARE(ReadFile(dir.file("out.doc")), ToBytes("older"));
                    QCOMPARE(ReadFile(dir.file("out_Image1.JPG")), ToBytes("older"));
                },
                Fault::EnterAtTheQuestion },
        };

        for (const SaveCase& c : cases) {
            uitest::ScriptedDialogs dialogs;
            TempDir dir;
            WriteFile(dir.file("damaged.doc"), kOriginal);
            TMainForm form;
            // The form is never shown; the test drives it by setting fields and calling
            // SaveResults directly.
            form.EFilename->setText(QString::fromStdString(dir.file("damaged.doc")));
            QTest::mouseClick(form.BNext, Qt::LeftButton);
            QCOMPARE(form.Steps().Step(), 2);

            // The staged picture is a temporary file listed in PictureList, and the picture option
            // is ticked so the save handles it.
            const std::string picture = MakeTempFileNameWithExtension(".JPG");
            WriteFile(picture, ToBytes("jpeg bytes"));
            PictureList = { picture };
            form.LImage->setChecked(true);
            const std::string text(20000, 't');
            // 20000 bytes of text, more than both the 10000-byte limit and the 16384-byte tmpfs of
            // the fault cases.
            if (c.fault != Fault::NoText)
                form.RecoveredStream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
            // The case plants its files only now and returns the target to type on page 4.
            const std::string target = c.setUp(dir);
            form.ESaveFile->setText(QString::fromStdString(target));
            dialogs.answers = c.answers;
            // Enter takes the place of scripted answers only in the Enter case.
            dialogs.pressEnterAtReplaceQuestions = c.fault == Fault::EnterAtTheQuestion;
            // onQuestion runs while the question is open, so the file appears between the check
            // that led to the question and the write that follows it.
            if (c.fault == Fault::TextAppearsMeanwhile)
                dialogs.onQuestion = [&] { WriteFile(dir.file("out.doc"), ToBytes("another run's text")); };
            if (c.fault == Fault::PictureAppearsMeanwhile)
                dialogs.onQuestion = [&] { WriteFile(dir.file("out_Image1.JPG"), ToBytes("another run's picture")); };

            std::optional<SmallFileSystem> full;
            if (c.fault == Fault::NoSpaceLeft) {
                // Mounted over the empty full folder the case made, so the older out.doc is
                // written afterwards, inside the tmpfs.
                full.emplace(dir.file("full"), 16384);
                if (!full->Mounted()) {
                    qWarning("%s: skipped, cannot mount a small tmpfs here (needs root)", c.name);
                    // Without root the case is skipped with a warning instead of failing.
                    continue;
                }
                WriteFile(dir.file("full/out.doc"), ToBytes("older"));
            }
            bool saved = false;
            if (c.fault == Fault::DiskFull) {
                // The limit, like the read-only folder below, lasts only for the save, so the
                // checks after it can read and clean up.
                FileSizeLimit limit(10000);
                saved = form.SaveResults();
            } else if (c.fault == Fault::FolderRefusesWrites) {
                UnwritableFolder locked(dir.file("locked"));
                saved = form.SaveResults();
            } else {
                saved = form.SaveResults();
            }

            QVERIFY2(saved == c.saved, c.name);
            // When no replace question is expected, the only question allowed is whether to open
            // the repaired document.
            if (c.asks.isEmpty())
                QVERIFY2(dialogs.questions.isEmpty()
                        || dialogs.questions.first() == QStringLiteral("文档修复完毕，您要打开吗？"),
                    c.name);
            else
                QVERIFY2(!dialogs.questions.isEmpty() && dialogs.questions.first() == c.asks
                        && dialogs.replaceQuestions.first() == c.asks, // No by default
                    qPrintable(
                        QString::fromUtf8(c.name) + QStringLiteral(": ") + dialogs.questions.join('|')));
            const QString said = (dialogs.messages + dialogs.errors).join(QLatin1Char('|'));
            // A save that went through may report something; a failed one with no expected message
            // must report nothing.
            if (c.says.isEmpty())
                QVERIFY2(said.isEmpty() || c.saved, qPrintable(QString::fromUtf8(c.name) + ": " + said));
            else
                QVERIFY2(said.contains(c.says), qPrintable(QString::fromUtf8(c.name) + ": " + said));
            // Every unsaved outcome leaves either the cancelled or the failed status line on page
            // 4.
            if (!saved) {
                QVERIFY2(form.LSaving->text() == QStringLiteral("已取消。")
                        || form.LSaving->text() == QStringLiteral("保存失败。"),
                    c.name);
            }
            // An empty folder name means no pictures were set aside.
            const std::string waitsIn = form.UnsavedPicturesFolder();
            if (c.picturesSetAside) {
                // The message names the folder, which holds only the picture with its staged
                // bytes; the private temporary folder is not kept, and PictureList now points into
                // the new folder so a later save finds it there.
                QVERIFY2(!waitsIn.empty() && said.contains(QString::fromStdString(waitsIn)), c.name);
                QCOMPARE(ReadFile(waitsIn + "/out_Image1.JPG"), ToBytes("jpeg bytes"));
                QCOMPARE(ListFolder(waitsIn), std::vector<std::string> { "out_Image1.JPG" });
                QVERIFY2(!PrivateTempDirKept(), c.name);
                // A later save takes the picture from where it waits.
                QCOMPARE(PictureList, std::vector<std::string> { waitsIn + "/out_Image1.JPG" });
                // Removed here so the next case starts without it.
                std::filesystem::remove_all(waitsIn);
            } else {
                QVERIFY2(waitsIn.empty(), c.name);
                // A failed save that set nothing aside must leave the staged picture where it was.
                if (!saved)
                    QVERIFY2(Exists(picture), c.name); // the picture waits where it was
            }
            c.check(dir);
            // No .kessarin- working file may be left in the target folder.
            for (const std::string& name : ListFolder(dir.path()))
                QVERIFY2(name.find(".kessarin-") == std::string::npos, c.name);
            // Shared state is reset between cases: the picture list, the staged file and whether
            // the private temporary folder is kept.
            PictureList.clear();
            ::unlink(picture.c_str());
            KeepPrivateTempDir(false);
        }
    }

    // A run that found no text: the page says why and what to try, and neither Next nor Enter
    // pressed again and again leads to a save.
    void aRunWithoutTextLeavesNothingToSave()
    {
        uitest::ScriptedDialogs dialogs;
        // Three Yes answers are ready, so any question reaching them would replace the earlier
        // result; the checks at the end show that none was asked.
        dialogs.answers = { true, true, true };
        TempDir dir;
        // An empty damaged file gives the run nothing to recover.
        WriteFile(dir.file("empty.doc"), {});
        // Repaired_empty.doc is the name proposed beside empty.doc, planted with earlier content.
        WriteFile(dir.file("Repaired_empty.doc"), ToBytes("an earlier good result"));
        TMainForm form;
        form.show();
        form.EFilename->setText(QString::fromStdString(dir.file("empty.doc")));
        QTest::mouseClick(form.BNext, Qt::LeftButton);
        RunToPage3(form);
        QCOMPARE(form.Steps().Step(), 3);
        // With no text, page 3 disables Next but keeps Back, shows a notice and keeps PMax
        // visible.
        QVERIFY(!form.BNext->isEnabled());
        QVERIFY(form.BBack->isEnabled());
        QVERIFY(!form.MRich->notice().isEmpty());
        QVERIFY(form.PMax->isVisibleTo(&form));
        // Read by the structure, as it starts: the raw salvage is the next thing to try.
        QCOMPARE(form.Page3->Label12->text(), TPreviewPage::RawSalvageHint());
        // Return pressed three times must neither leave page 3 nor ask anything.
        for (int press = 0; press < 3; ++press)
            QTest::keyClick(&form, Qt::Key_Return);
        QCOMPARE(form.Steps().Step(), 3);
        QVERIFY(dialogs.questions.isEmpty());
        QCOMPARE(ReadFile(dir.file("Repaired_empty.doc")), ToBytes("an earlier good result"));
    }

    // Every way a save can end without saving leaves Back working, and the wizard can go round
    // again to the same page.
    void backWorksAfterEverySaveThatDidNotHappen()
    {
        struct Case {
            const char* name;
            std::function<std::string(const TempDir& dir)> target;
            Fault fault;
        };
        // Three ways to stay on page 4: No to replacing out.doc, a target that is the source, and
        // a folder that refuses writes.
        const std::vector<Case> cases = {
            { "No to the question",
                [](const TempDir& dir) {
                    WriteFile(dir.file("out.doc"), ToBytes("older"));
                    return dir.file("out.doc");
                },
                Fault::None },
            { "refused: the damaged file itself", [](const TempDir& dir) { return dir.file("damaged.doc"); },
                Fault::None },
            { "failed: the folder refuses writes",
                [](const TempDir& dir) {
                    ::mkdir(dir.file("locked").c_str(), 0700);
                    return dir.file("locked/out.doc");
                },
                Fault::FolderRefusesWrites },
        };
        // One form goes round all cases, so each case must leave it able to move on again.
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        WriteDocument(dir.file("damaged.doc"));
        TMainForm form;
        form.show();
        form.EFilename->setText(QString::fromStdString(dir.file("damaged.doc")));
        QTest::mouseClick(form.BNext, Qt::LeftButton);
        RunToPage3(form);
        // The document has text, so page 3 allows Next.
        QVERIFY(form.BNext->isEnabled());
        for (const Case& c : cases) {
            // This Next goes from page 3 to page 4; the one in the branch below tries the save.
            QTest::mouseClick(form.BNext, Qt::LeftButton);
            QCOMPARE(form.Steps().Step(), 4);
            form.ESaveFile->setText(QString::fromStdString(c.target(dir)));
            if (c.fault == Fault::FolderRefusesWrites) {
                // The folder refuses writes only during the click.
                UnwritableFolder locked(dir.file("locked"));
                QTest::mouseClick(form.BNext, Qt::LeftButton);
            } else {
                QTest::mouseClick(form.BNext, Qt::LeftButton);
            }
            QVERIFY2(form.Steps().Step() == 4, c.name);
            // Both buttons must be enabled after the save that did not happen, and Back returns to
            // page 3 for the next round.
            QVERIFY2(form.BBack->isEnabled() && form.BNext->isEnabled(), c.name);
            QTest::mouseClick(form.BBack, Qt::LeftButton);
            QVERIFY2(form.Steps().Step() == 3, c.name);
        }
    }

    // "Open it?" and "Open folder" that cannot open say so and name the folder of the files.
    void openingThatCannotHappenNamesTheFolder()
    {
        uitest::ScriptedDialogs dialogs;
        // The scripted desktop opens nothing, so both attempts fail and report.
        dialogs.desktopOpens = false;
        TempDir dir;
        TMainForm form;
        // The form is never shown; four bytes of text are enough for a save.
        form.RecoveredStream.WriteBuffer("text", 4);
        form.ESaveFile->setText(QString::fromStdString(dir.file("out.doc")));
        dialogs.answers = { true }; // open it
        QVERIFY(form.SaveResults());
        QTest::mouseClick(form.BOpenFolder, Qt::LeftButton);
        const QString folder = QString::fromStdString(dir.path() + "/");
        // Each opening is tried once: the saved file, then its folder with a trailing slash.
        QCOMPARE(dialogs.opened, QStringList({ QString::fromStdString(dir.file("out.doc")), folder }));
        QCOMPARE(dialogs.messages.size(), 2);
        // The first message names out.doc and the folder; the second is about the folder.
        QVERIFY2(dialogs.messages[0].startsWith(QStringLiteral("无法打开“out.doc”")) && dialogs.messages[0].contains(folder),
            qPrintable(dialogs.messages[0]));
        QVERIFY2(dialogs.messages[1].startsWith(QStringLiteral("无法打开文件夹")) && dialogs.messages[1].contains(folder),
            qPrintable(dialogs.messages[1]));
    }

    // The desktop's opener as the real dialogs call it, with stand-ins for xdg-open and xdg-mime.
    void theDesktopOpenerTellsWhenNothingCanOpen()
    {
        struct Case {
            const char* name;
            bool hasOpener;
            const char* defaultProgram; // what xdg-mime answers; null: no xdg-mime
            bool opens;
        };
        // Cases: no xdg-open, xdg-mime printing an empty line, a default program, and no xdg-mime,
        // where only xdg-open decides.
        const Case cases[] = {
            { "no xdg-open", false, "writer.desktop", false },
            { "no program for the type", true, "", false },
            { "a program for the type", true, "writer.desktop", true },
            { "xdg-mime absent: xdg-open is tried", true, nullptr, true },
        };
        for (const Case& c : cases) {
            TempDir bin;
            TempDir files;
            WriteFile(files.file("out.doc"), ToBytes("text"));
            // Writes a shell script into bin and makes it executable.
            auto script = [&](const char* name, const std::string& body) {
                WriteFile(bin.file(name), ToBytes("#!/bin/sh\n" + body + "\n"));
                ::chmod(bin.file(name).c_str(), 0755);
            };
            // The script named xdg-open writes its first argument into a file, so a call leaves a
            // trace.
            if (c.hasOpener)
                script("xdg-open", "echo \"$1\" > " + files.file("opened"));
            // The script named xdg-mime prints the given program name; the empty string makes it
            // print an empty line.
            if (c.defaultProgram)
                script("xdg-mime", std::string("echo '") + c.defaultProgram + "'");
            // Only the stand-ins (their shell's echo is built in): the machine's own xdg tools
            // would answer for the machine.
            EnvironmentScope path("PATH", QByteArray::fromStdString(bin.path()));
            TDialogs real;
            // Whether the file can be opened must match the case.
            QVERIFY2(real.OpenWithDesktop(QString::fromStdString(files.file("out.doc"))) == c.opens, c.name);
            // The trace is polled, since the script may write it after OpenWithDesktop returns.
            if (c.opens)
                QTRY_VERIFY2(Exists(files.file("opened")), c.name);
        }
    }

    // A damaged file on a medium that cannot be written: the proposed name goes to the
    // documents folder, else home, and page 4 says so.
    void anUnwritableSourceFolderProposesAFolderTheUserCanWrite()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        ::mkdir(dir.file("medium").c_str(), 0700);
        ::mkdir(dir.file("home").c_str(), 0700);
        const std::string source = dir.file("medium/damaged.doc");
        WriteDocument(source);
        // HOME and XDG_CONFIG_HOME point inside dir, so the documents folder is looked for in the
        // test's own home.
        EnvironmentScope home("HOME", QByteArray::fromStdString(dir.file("home")));
        EnvironmentScope config("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("home/.config")));
        TMainForm form;
        form.show();
        form.EFilename->setText(QString::fromStdString(source));
        QTest::mouseClick(form.BNext, Qt::LeftButton);
        // One run; each case then goes from page 3 to page 4 and back.
        RunToPage3(form);

        struct Case {
            const char* name;
            bool mediumReadOnly;
            bool hasDocuments;
            std::string proposed;
        };
        const Case cases[] = {
            { "a writable folder: beside the damaged file", false, true, dir.file("medium/Repaired_damaged.doc") },
            { "read-only, with a documents folder", true, true, dir.file("home/Documents/Repaired_damaged.doc") },
            { "read-only, no documents folder: home", true, false, dir.file("home/Repaired_damaged.doc") },
        };
        for (const Case& c : cases) {
            // The documents folder is made or removed for the case; mkdir on an existing folder
            // simply fails.
            if (c.hasDocuments)
                ::mkdir(dir.file("home/Documents").c_str(), 0700);
            else
                ::rmdir(dir.file("home/Documents").c_str());
            {
                // The medium is locked only while Next proposes the name, and unlocked at the
                // closing brace.
                std::optional<UnwritableFolder> locked;
                if (c.mediumReadOnly)
                    locked.emplace(dir.file("medium"));
                QTest::mouseClick(form.BNext, Qt::LeftButton);
            }
            QCOMPARE(form.Steps().Step(), 4);
            // A writable medium gets the name beside the damaged file; a read-only one gets
            // home/Documents, or home when that is missing.
            QVERIFY2(form.ESaveFile->text().toStdString() == c.proposed, qPrintable(form.ESaveFile->text()));
            // The note appears only when the name was moved elsewhere, and it names the folder
            // chosen.
            QVERIFY2(form.Page4->LTargetNote->isVisibleTo(&form) == c.mediumReadOnly, c.name);
            if (c.mediumReadOnly)
                QVERIFY2(form.Page4->LTargetNote->text().contains(QString::fromStdString(FolderPart(c.proposed))),
                    qPrintable(form.Page4->LTargetNote->text()));
            QTest::mouseClick(form.BBack, Qt::LeftButton);
        }
    }

    void aTemporaryFolderTooSmallForThePicturesIsReported()
    {
        TempDir mountPoint;
        // A 131072-byte tmpfs becomes the parent of the private temporary folder; without root the
        // test is skipped before anything changes.
        if (::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=131072,mode=0700") != 0)
            QSKIP("cannot mount a small tmpfs here (needs root)");
        // The current private folder is removed first so the next one is made on the small file
        // system.
        RemovePrivateTempDir();
        SetTempParentForTesting(mountPoint.path());
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        // The document carries the 92160-byte picture stream.
        WriteDocument(dir.file("doc.doc"), true);
        TMainForm form;
        form.show();
        form.EFilename->setText(QString::fromStdString(dir.file("doc.doc")));
        QTest::mouseClick(form.BNext, Qt::LeftButton);
        // Picture extraction is ticked on page 2 before the run.
        form.LImage->setChecked(true);
        RunToPage3(form);
        QCOMPARE(form.Steps().Step(), 3);
        // The run still ends on page 3 with its text, and a message names the JPG picture by its
        // byte position.
        QVERIFY(dialogs.messages.join('|').contains(QStringLiteral("JPG 图片，位于字节")));
        QVERIFY(form.RecoveredStream.Size() > 0);
        // The private folder, the parent override and the mount are undone in that order.
        RemovePrivateTempDir();
        SetTempParentForTesting("");
        ::umount2(mountPoint.path().c_str(), MNT_DETACH);
    }

    void everySignalEndsTheProgramCleanly()
    {
        // Each of the four signals goes to a fresh copy of the program.
        for (int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE }) {
            TempDir parent;
            // What a killed run left: the next start removes it.
            const std::string abandoned = parent.file("kessarin-KILLED");
            ::mkdir(abandoned.c_str(), 0700);
            // A kessarin-KILLED folder with a lock and a working copy is what a killed run leaves
            // in TMPDIR.
            WriteFile(abandoned + "/.lock", {});
            WriteFile(abandoned + "/work.tmp", ToBytes("a working copy"));

            QProcess program;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // TMPDIR points at the parent so the program finds the abandoned folder; offscreen
            // lets it run without a display.
            environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(parent.path()));
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            program.setProcessEnvironment(environment);
            program.start(QStringLiteral(KESSARIN_GUI), {});
            QVERIFY(program.waitForStarted());
            // The abandoned folder's removal, awaited up to 10 seconds, shows the program is
            // running and has done its start-up clean-up.
            QTRY_VERIFY_WITH_TIMEOUT(!Exists(abandoned), 10000);
            QTest::qWait(200);
            ::kill(static_cast<pid_t>(program.processId()), signal);
            QVERIFY2(program.waitForFinished(10000), strsignal(signal));
            // NormalExit means the program handled the signal and exited by itself with code 5,
            // instead of being killed by it.
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 5);
            // No name may start with kessarin-: rfind from position 0 tests for that prefix only.
            for (const std::string& name : ListFolder(parent.path()))
                QVERIFY2(name.rfind("kessarin-", 0) != 0, name.c_str());
        }
    }
};

QTEST_MAIN(SaveSafetyTest)
#include "SaveSafetyTest.moc"
