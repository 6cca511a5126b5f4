// Faults around a run: a full disk, no working folder, a source that shrinks, vanishes, fails
// or is no file at all, an output folder that refuses writes. Each ends with a clear message,
// the matching exit code and nothing lost; the original is never opened for writing.
#include "cli/Commands.h"
#include "copier/BCopyUnit.h"
#include "fuzz/SalvagedText.h"
#include "platform/Errors.h"
#include "platform/MemoryStream.h"
#include "tests/hardening/Support.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <future>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;
using namespace kessarin::hardening;

namespace {

// Pulls the folder named after the first "kept in " in a message: the text from just past those 8
// characters up to the next newline, space or semicolon, or to the end. For "picture kept in
// /tmp/k1; text saved" it answers "/tmp/k1". An empty answer means the phrase is absent, and
// callers then fail.
std::string KeptFolder(const std::string& message)
{
    auto at = message.find("kept in ");
    if (at == std::string::npos)
        return {};
    auto end = message.find_first_of("\n ;", at + 8);
    return message.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}

// The pictures in a kept folder: its own marks start with a dot.
std::vector<std::string> PicturesIn(const std::string& folder)
{
    std::vector<std::string> names = ListFolder(folder);
    std::erase_if(names, [](const std::string& name) { return name[0] == '.'; });
    return names;
}

// Removes a kept folder one level deep: each entry is unlinked, then the folder itself. Failures
// are ignored, so a subfolder inside would leave the folder in place.
void RemoveKeptFolder(const std::string& folder)
{
    for (const std::string& name : ListFolder(folder))
        ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

} // namespace

// Saves 400 KiB of text into a 64 KiB tmpfs. The run must fail with exit code 4 and the system's
// own message, and leave the disk empty: no cut-off out.txt and no temporary name beside it.
TEST(Faults, AFullDiskWhileSavingTheTextLeavesNoCutOffFile)
{
    SmallDisk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    TempDir dir;
    WriteFile(dir.file("long.doc"), Text(400 * 1024));
    std::string output = disk.path() + "/out.txt";
    CliRun run = RunCliProcess({ "recover", dir.file("long.doc"), "-o", output, "--quiet" });
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_TRUE(ListFolder(disk.path()).empty()) << "a partial output was left behind";
}

// A 96 KiB disk takes the text of the 3000-byte document but not its 200 KiB picture. Exit code 4
// must come with the text saved and the picture rescued whole into a folder that the message
// names.
TEST(Faults, AFullDiskWhileSavingAPictureKeepsItsTemporaryFile)
{
    SmallDisk disk(96 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    TempDir dir;
    WriteFile(dir.file("pictures.doc"), Document(3000, 200 * 1024));
    std::string output = disk.path() + "/out.txt";
    CliRun run
        = RunCliProcess({ "recover", dir.file("pictures.doc"), "-o", output, "--pictures", "--quiet" });
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_TRUE(PathExists(output)) << "the text fitted and must be saved";
    std::string kept = KeptFolder(run.err);
    ASSERT_FALSE(kept.empty()) << "the message must say where the picture is kept:\n" << run.err;
    auto names = PicturesIn(kept);
    ASSERT_EQ(names.size(), 1u) << kept;
    Bytes picture = ReadBytes(kept + "/" + names[0]);
    // The capture runs on to the end of the file; the picture itself must be there whole.
    Bytes expected = Picture(200 * 1024);
    // ASSERT, not EXPECT, because std::equal below reads expected.size() bytes of picture, which
    // needs at least that many.
    ASSERT_GE(picture.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), picture.begin()))
        << "the kept picture must be whole";
    // Any name on the full disk other than out.txt fails here, such as a half-written picture or a
    // temporary name.
    for (const auto& name : ListFolder(disk.path()))
        EXPECT_EQ(name, "out.txt") << "a partial picture was left beside the text";
    RemoveKeptFolder(kept);
}

// Points TMPDIR at folders where the working file cannot be made: one that does not exist, a
// read-only bind mount, or a 16 KiB tmpfs that the 20000-byte document overflows. Each must end
// with exit code 1, the system's message and no output file.
TEST(Faults, NoWorkingFileMeansAClearFailureAndNoOutput)
{
    TempDir dir;
    WriteFile(dir.file("a.doc"), Document(20000, 0));
    std::string readOnly = dir.file("read-only");
    ::mkdir(readOnly.c_str(), 0700);
    ReadOnlyFolder guard(readOnly);
    SmallDisk tiny(16 * 1024);

    struct Case {
        std::string temporaryFolder;
        std::string says;
    };
    // The missing folder needs no privilege, so this row always runs. The other two rows are added
    // only when their mounts worked, so the loop is never empty.
    std::vector<Case> cases = { { dir.file("missing"), "No such file" } };
    if (guard.mounted())
        cases.push_back({ readOnly, "Read-only file system" });
    if (tiny.mounted())
        cases.push_back({ tiny.path(), "No space left on device" });
    for (const Case& c : cases) {
        // The output goes to dir, which is writable, so any failure comes from the working folder
        // alone.
        std::string output = dir.file("out.txt");
        CliRun run = RunCliProcess({ "recover", dir.file("a.doc"), "-o", output, "--quiet" },
            std::chrono::seconds(10), { "TMPDIR=" + c.temporaryFolder });
        EXPECT_EQ(run.exitCode, 1) << c.temporaryFolder << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(PathExists(output)) << c.temporaryFolder;
    }
    if (tiny.mounted()) {
        // The working file that filled the disk is gone with its folder.
        EXPECT_TRUE(ListFolder(tiny.path()).empty());
    }
}

// Runs the command once for each row, with that row's TroubledSource installed; the row's name
// tells what goes wrong. Rows with exit code 0 must still produce text that CheckSalvagedText
// accepts. Rows with exit code 1 must explain on stderr and leave no output.
TEST(Faults, ASourceThatShrinksVanishesOrFailsStillEndsWithText)
{
    TempDir dir;
    Bytes document = Document(60000, 0);
    std::string output = dir.file("out.txt");

    struct Case {
        const char* name;
        std::function<std::unique_ptr<CopySource>()> source;
        int exitCode;
    };
    // Captures the document's size when the lambda is built, so the file is halved relative to the
    // original size. An ASSERT inside a void lambda only returns from the lambda, but it still
    // fails the test.
    auto halve = [size = document.size()](const std::string& path) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size / 2)), 0);
    };
    auto remove = [](const std::string& path) { ::unlink(path.c_str()); };
    // All 64 bits set. The rows that fail reads pass 0 or 30000 in this place instead.
    const std::uint64_t never = ~std::uint64_t { 0 };
    std::vector<Case> cases = {
        { "shrinks to half during the copy", [=] { return std::make_unique<TroubledSource>(halve, never); },
            0 },
        { "is deleted during the copy", [=] { return std::make_unique<TroubledSource>(remove, never); }, 0 },
        { "fails every read", [=] { return std::make_unique<TroubledSource>(nullptr, 0); }, 0 },
        { "fails from the middle on", [=] { return std::make_unique<TroubledSource>(nullptr, 30000); }, 0 },
        { "cannot tell its size", [=] { return std::make_unique<TroubledSource>(nullptr, never, true); }, 1 },
        { "cannot seek", [=] { return std::make_unique<TroubledSource>(nullptr, 512, false, true); }, 1 },
    };
    for (const Case& c : cases) {
        // Rewritten before every row, because earlier rows truncate or delete it. The output is
        // unlinked because the command runs without --force, and the previous row's text would
        // otherwise already exist.
        WriteFile(dir.file("a.doc"), document);
        ::unlink(output.c_str());
        CopySourceGuard guard(c.source);
        // RunCliHere is used because the guard that installs the source is set in this process.
        CliRun run = RunCliHere({ "recover", dir.file("a.doc"), "-o", output, "--quiet", "--pictures" });
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.err;
        // A failing or vanishing source must not stall the run: the elapsed count has to stay
        // under 10000.
        EXPECT_LT(run.elapsed.count(), 10000) << c.name;
        if (c.exitCode == 0) {
            Bytes text = ReadBytes(output);
            EXPECT_EQ(CheckSalvagedText(text.data(), text.size(), true), "") << c.name;
        } else {
            EXPECT_FALSE(run.err.empty()) << c.name;
            EXPECT_FALSE(PathExists(output)) << c.name;
        }
    }
}

// Feeds sources that are not regular files: two character devices, a .doc-named link to one of
// them, and a FIFO that has a writer. The command line must refuse each with exit code 3.
// CopyDamagedFile, called directly, must answer CopyOpenFailed with nothing written, within 10
// seconds.
TEST(Faults, SourcesThatAreNoFilesAreRefusedAtOnce)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fed.fifo").c_str(), 0600), 0);
    // A FIFO with a writer attached: a reader would block for ever waiting for its end.
    int writer = ::open(dir.file("fed.fifo").c_str(), O_RDWR | O_NONBLOCK);
    // On Linux an O_RDWR open of a FIFO does not wait for a peer, and it makes this process a
    // writer, so a reader never sees end of file.
    ASSERT_GE(writer, 0);
    // The link's name ends in .doc and it points at /dev/zero, so the refusal must come from the
    // file the link reaches, not from the name.
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero-link.doc").c_str()), 0);
    for (std::string source : { std::string("/dev/zero"), std::string("/dev/urandom"),
             dir.file("zero-link.doc"), dir.file("fed.fifo") }) {
        std::string output = dir.file("out.txt");
        CliRun run = RunCliProcess({ "recover", source, "-o", output, "--quiet" });
        EXPECT_FALSE(run.timedOut) << source;
        EXPECT_EQ(run.exitCode, 3) << source << "\n" << run.err;
        EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
        EXPECT_FALSE(PathExists(output)) << source;

        // The copier itself, called without the command line's check, refuses them too.
        auto copy = std::async(std::launch::async, [source] {
            TMemoryStream target;
            // These are globals, set inside the task before the call. 512-byte blocks and 2
            // retries keep a failing copy short, and the progress callback does nothing.
            CopyBlockSize = 512;
            CopyRetryCount = 2;
            OnCopyProgress = [](std::uint64_t, std::uint64_t) {};
            int outcome = CopyDamagedFile(source, target);
            return std::make_pair(outcome, target.Size());
        });
        // Waits at most 10 seconds; a copy still running then, such as one stuck on the FIFO,
        // fails the assertion.
        ASSERT_EQ(copy.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << source << " blocks the copy";
        auto [outcome, written] = copy.get();
        EXPECT_EQ(outcome, CopyOpenFailed) << source;
        EXPECT_EQ(written, 0) << source;
    }
    ::close(writer);
}

// Binds the output folder read-only, so the text cannot be saved there. The run must end with exit
// code 4 and the system's message, and still keep the 10000-byte picture whole in a folder that
// the message names.
TEST(Faults, AnOutputFolderThatRefusesWritesKeepsThePictures)
{
    TempDir dir;
    WriteFile(dir.file("pictures.doc"), Document(3000, 10000));
    std::string locked = dir.file("locked");
    ::mkdir(locked.c_str(), 0700);
    ReadOnlyFolder guard(locked);
    if (!guard.mounted())
        GTEST_SKIP() << "cannot bind-mount a folder read-only here (needs root)";
    CliRun run = RunCliProcess(
        { "recover", dir.file("pictures.doc"), "-o", locked + "/out.txt", "--pictures", "--quiet" });
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("Read-only file system"), std::string::npos) << run.err;
    std::string kept = KeptFolder(run.err);
    ASSERT_FALSE(kept.empty()) << run.err;
    auto names = PicturesIn(kept);
    ASSERT_EQ(names.size(), 1u);
    Bytes picture = ReadBytes(kept + "/" + names[0]);
    Bytes expected = Picture(10000);
    ASSERT_GE(picture.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), picture.begin()));
    RemoveKeptFolder(kept);
}

// Watches the original with inotify for writes, attribute changes, closes after writing, moves and
// deletion while the command runs in two modes. Afterwards it compares the file's bytes, its
// modification time to the nanosecond and its mode with the values from before.
TEST(Faults, TheDamagedOriginalIsNeverOpenedForWriting)
{
    TempDir dir;
    std::string source = dir.file("original.doc");
    Bytes document = Document(20000, 10000);
    WriteFile(source, document);
    struct stat before { };
    ASSERT_EQ(::stat(source.c_str(), &before), 0);

    // Nonblocking, so the read below returns -1 at once when no event was queued.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, source.c_str(),
                  IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF),
        0);
    for (auto mode : { "--pictures", "--search-mode" }) {
        // No -o is given, so each run writes its default output beside the source. --force lets
        // the second mode replace what the first saved.
        CliRun run = RunCliProcess({ "recover", source, "--force", "--quiet", mode });
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    // Aligned for inotify_event, because read fills the buffer with those records.
    alignas(inotify_event) char events[4096];
    ssize_t got = ::read(watch, events, sizeof events);
    // got is -1 when nothing is queued and positive when any event arrived, so only the no-event
    // case passes.
    EXPECT_LE(got, 0)
        << "the original was written to, opened for writing, moved or had its attributes changed";
    ::close(watch);

    struct stat after { };
    ASSERT_EQ(::stat(source.c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(source), document);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

// Known fault, reported to the command line's owner: with --force, an output that is a FIFO or
// a device is replaced by a regular file (as root, "-o /dev/null --force" would replace the
// device node). It should be refused like a folder is. Enable once fixed.
TEST(Faults, AnOutputThatIsNoRegularFileIsNeverReplaced)
{
    TempDir dir;
    WriteFile(dir.file("a.doc"), Text(2000));
    ASSERT_EQ(::mkfifo(dir.file("out.fifo").c_str(), 0600), 0);
    CliRun run
        = RunCliProcess({ "recover", dir.file("a.doc"), "-o", dir.file("out.fifo"), "--force", "--quiet" });
    EXPECT_EQ(run.exitCode, 4) << run.err;
    struct stat info { };
    // lstat, not stat, so the check sees what is at the name itself rather than following a link.
    ASSERT_EQ(::lstat(dir.file("out.fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced by a regular file";
}
