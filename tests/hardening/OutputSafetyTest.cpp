// What the command line may write, tried as a careless user and as an attacker would: nothing
// the user has is replaced without --force, no input is ever an output, no link is written
// through, outputs appear whole or not at all, and every way of ending cleans up.
#include "cli/Commands.h"
#include "platform/OutputFile.h"
#include "platform/TempFiles.h"
#include "tests/hardening/Support.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;
using namespace kessarin::hardening;

namespace {

// lstat looks at the name itself, so a link counts even when its target is gone. A missing path
// answers false.
bool IsLink(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Checks for the JPEG start-of-image bytes FF D8 in a buffer longer than three bytes.
bool StartsWithJpeg(const Bytes& bytes)
{
    return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// The private folders of runs under parent.
std::vector<std::string> PrivateFolders(const std::string& parent)
{
    std::vector<std::string> found;
    for (const std::string& name : ListFolder(parent)) {
        // rfind at position 0 tests for the prefix. Private folders have no leading dot, unlike
        // the .kessarin- temporary names that are checked in output folders.
        if (name.rfind("kessarin-", 0) == 0)
            found.push_back(parent + "/" + name);
    }
    return found;
}

} // namespace

// Each row builds its files in a fresh TempDir holding doc.doc and runs the arguments it returns.
// The test then checks the exit code, a phrase in stdout or stderr, the row's own check, and that
// no .kessarin- name was left behind. Rows cover taken names with and without --force, links and
// hard links to the input, inputs that are outputs, outputs that are not regular files, overlong
// names, and the copy command.
TEST(CommandLineOutputs, NothingIsReplacedWithoutConsentAndNoInputIsEverAnOutput)
{
    const Bytes document = Document(3000, 10000);
    struct Case {
        const char* name;
        // Makes the files and answers the arguments.
        std::function<std::vector<std::string>(const TempDir&)> setUp;
        int exitCode;
        // Searched for in stdout plus stderr. An empty phrase is found at position 0, so those
        // rows check no message.
        const char* says;
        std::function<void(const TempDir&)> check;
    };
    auto doc = [&](const TempDir& dir) { return dir.file("doc.doc"); };
    auto untouched = [&](const TempDir& dir) {
        EXPECT_EQ(ReadFile(dir.file("doc.doc")), document) << "the damaged file changed";
    };
    // Also checks for no default text output: Repaired_doc.doc is what a run on doc.doc saves
    // without -o.
    auto nothingWritten = [&](const TempDir& dir) {
        untouched(dir);
        EXPECT_FALSE(PathExists(dir.file("Repaired_doc.doc")));
    };
    // 250 bytes; with the Repaired_ prefix the default name reaches 259 bytes, past the 255 a name
    // may have.
    const std::string longName(250, 'd');
    std::vector<Case> cases = {
        { "a picture name is taken",
            [&](const TempDir& dir) {
                // A taken picture name fails the run before the text is written as well:
                // nothingWritten finds no Repaired_doc.doc, and the older picture keeps its bytes.
                WriteFile(dir.file("Repaired_doc_Image1.JPG"), ToBytes("older"));
                return std::vector<std::string> { "recover", doc(dir), "--pictures" };
            },
            4, "exists (use --force",
            [&](const TempDir& dir) {
                nothingWritten(dir);
                EXPECT_EQ(ReadFile(dir.file("Repaired_doc_Image1.JPG")), ToBytes("older"));
            } },
        { "a picture name is taken, --force",
            [&](const TempDir& dir) {
                WriteFile(dir.file("Repaired_doc_Image1.JPG"), ToBytes("older"));
                return std::vector<std::string> { "recover", doc(dir), "--pictures", "--force" };
            },
            0, "1 picture kept",
            [&](const TempDir& dir) {
                untouched(dir);
                EXPECT_TRUE(StartsWithJpeg(ReadFile(dir.file("Repaired_doc_Image1.JPG"))));
            } },
        { "a picture name is a link to the damaged file, --force",
            [&](const TempDir& dir) {
                ::symlink(doc(dir).c_str(), dir.file("Repaired_doc_Image1.JPG").c_str());
                // Even with --force, a picture name that resolves to the input is refused, and the
                // link itself stays in place.
                return std::vector<std::string> { "recover", doc(dir), "--pictures", "--force" };
            },
            4, "is the file being read",
            [&](const TempDir& dir) {
                nothingWritten(dir);
                EXPECT_TRUE(IsLink(dir.file("Repaired_doc_Image1.JPG")));
            } },
        { "a picture name is a link elsewhere, --force",
            [&](const TempDir& dir) {
                // With --force, a link to another file is replaced by a regular file rather than
                // written through. victim keeps its bytes and the name is no longer a link.
                WriteFile(dir.file("victim"), ToBytes("precious"));
                ::symlink(dir.file("victim").c_str(), dir.file("Repaired_doc_Image1.JPG").c_str());
                return std::vector<std::string> { "recover", doc(dir), "--pictures", "--force" };
            },
            0, "",
            [&](const TempDir& dir) {
                EXPECT_EQ(ReadFile(dir.file("victim")), ToBytes("precious"));
                EXPECT_FALSE(IsLink(dir.file("Repaired_doc_Image1.JPG")));
            } },
        { "two documents of the batch share their pictures' names",
            [&](const TempDir& dir) {
                // doc.doc and doc.txt share the stem doc, so both would save
                // Repaired_doc_Image1.JPG. The clash must be found before either text,
                // Repaired_doc.doc or Repaired_doc.txt, is written.
                WriteFile(dir.file("doc.txt"), document);
                return std::vector<std::string> { "recover", doc(dir), dir.file("doc.txt"), "--pictures" };
            },
            4, "its pictures would take the names",
            [&](const TempDir& dir) {
                nothingWritten(dir);
                EXPECT_FALSE(PathExists(dir.file("Repaired_doc.txt")));
            } },
        { "the output is the damaged file",
            [&](const TempDir& dir) {
                // Four spellings of the input as output follow: the path itself, a path with /./
                // in it, a hard link and a symbolic link. The hard link shares no path text with
                // doc.doc, so its refusal has to go by the file, not the name.
                return std::vector<std::string> { "recover", doc(dir), "-o", doc(dir), "--force" };
            },
            4, "is the file being read", untouched },
        { "the output is the damaged file by a ./ path",
            [&](const TempDir& dir) {
                return std::vector<std::string> { "recover", doc(dir), "-o", dir.path() + "/./doc.doc",
                    "--force" };
            },
            4, "is the file being read", untouched },
        { "the output is a hard link of the damaged file",
            [&](const TempDir& dir) {
                ::link(doc(dir).c_str(), dir.file("hard.doc").c_str());
                return std::vector<std::string> { "recover", doc(dir), "-o", dir.file("hard.doc"),
                    "--force" };
            },
            4, "is the file being read", untouched },
        { "the output is a link to the damaged file",
            [&](const TempDir& dir) {
                ::symlink(doc(dir).c_str(), dir.file("soft.doc").c_str());
                return std::vector<std::string> { "recover", doc(dir), "-o", dir.file("soft.doc"),
                    "--force" };
            },
            4, "is the file being read",
            [&](const TempDir& dir) {
                untouched(dir);
                // The link is refused, not replaced, even with --force.
                EXPECT_TRUE(IsLink(dir.file("soft.doc")));
            } },
        { "one document's output is another input",
            [&](const TempDir& dir) {
                // In this batch the second input is where the first would save its text. The run
                // is refused before any work: no Repaired_Repaired_doc.doc appears, and both
                // inputs keep their bytes.
                WriteFile(dir.file("Repaired_doc.doc"), document);
                return std::vector<std::string> { "recover", doc(dir), dir.file("Repaired_doc.doc"),
                    "--force" };
            },
            4, "is the file being read",
            [&](const TempDir& dir) {
                untouched(dir);
                EXPECT_EQ(ReadFile(dir.file("Repaired_doc.doc")), document);
                EXPECT_FALSE(PathExists(dir.file("Repaired_Repaired_doc.doc"))) << "work was done";
            } },
        { "the output is /dev/stdout",
            [&](const TempDir& dir) {
                // /dev/stdout is a link on Linux; the check requires it to still be a link
                // afterwards.
                return std::vector<std::string> { "recover", doc(dir), "-o", "/dev/stdout", "--force" };
            },
            4, "is not a regular file", [&](const TempDir&) { EXPECT_TRUE(IsLink("/dev/stdout")); } },
        { "the output is a FIFO",
            [&](const TempDir& dir) {
                ::mkfifo(dir.file("fifo").c_str(), 0600);
                // A FIFO, and in the next row a link to one, are refused as not regular files even
                // with --force.
                return std::vector<std::string> { "recover", doc(dir), "-o", dir.file("fifo"), "--force" };
            },
            4, "is not a regular file", untouched },
        { "the output is a link to a FIFO",
            [&](const TempDir& dir) {
                ::mkfifo(dir.file("fifo").c_str(), 0600);
                ::symlink(dir.file("fifo").c_str(), dir.file("to-fifo").c_str());
                return std::vector<std::string> { "recover", doc(dir), "-o", dir.file("to-fifo"), "--force" };
            },
            4, "is not a regular file",
            [&](const TempDir& dir) { EXPECT_TRUE(IsLink(dir.file("to-fifo"))); } },
        { "an output name of 255 bytes",
            [&](const TempDir& dir) {
                // 255 bytes is the usual longest name on Linux file systems. A name of exactly
                // that length must still work.
                return std::vector<std::string> { "recover", doc(dir), "-o",
                    dir.file(std::string(255, 'o')) };
            },
            0, "", [&](const TempDir& dir) { EXPECT_TRUE(PathExists(dir.file(std::string(255, 'o')))); } },
        { "a default name grown past the longest name",
            [&](const TempDir& dir) {
                WriteFile(dir.file(longName), document);
                return std::vector<std::string> { "recover", dir.file(longName) };
            },
            4, "too long", [&](const TempDir& dir) { EXPECT_EQ(ListFolder(dir.path()).size(), 2u); } },
        { "picture names grown past the longest name",
            [&](const TempDir& dir) {
                // The 250-byte output name fits, but the picture names derived from it grow past
                // the limit. The run must end with exit code 4, saying the name is too long.
                return std::vector<std::string> { "recover", doc(dir), "-o", dir.file(std::string(250, 'p')),
                    "--pictures" };
            },
            4, "too long", nothingWritten },
        { "copy onto an existing target",
            [&](const TempDir& dir) {
                // The copy command keeps the same rules: an existing target stays without --force,
                // and copying onto its own source is refused even with it.
                WriteFile(dir.file("target"), ToBytes("older"));
                return std::vector<std::string> { "copy", doc(dir), dir.file("target") };
            },
            4, "exists (use --force",
            [&](const TempDir& dir) { EXPECT_EQ(ReadFile(dir.file("target")), ToBytes("older")); } },
        { "copy onto its own source",
            [&](const TempDir& dir) {
                return std::vector<std::string> { "copy", doc(dir), doc(dir), "--force" };
            },
            4, "is the file being read", untouched },
    };
    // A fresh TempDir for each row, so the files a row plants never reach the next row.
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.file("doc.doc"), document);
        CliRun run = RunCliProcess(c.setUp(dir));
        EXPECT_FALSE(run.timedOut) << c.name;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << c.name << "\n"
                                                                       << run.out << run.err;
        c.check(dir);
        // No row, passing or failing, may leave a .kessarin- temporary name in the folder.
        for (const std::string& name : ListFolder(dir.path()))
            EXPECT_EQ(name.find(".kessarin-"), std::string::npos) << c.name << ": left " << name;
    }
}

// A 64 KiB tmpfs cannot take the 400 KiB result. Both recover and copy, with --force, must fail
// with exit code 4, keep the older out.txt byte for byte, and leave out.txt as the disk's only
// entry.
TEST(CommandLineOutputs, AFullDiskNeverCostsTheOldOutput)
{
    SmallDisk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    TempDir dir;
    WriteFile(dir.file("long.doc"), Text(400 * 1024));
    const std::string output = disk.path() + "/out.txt";
    for (const char* command : { "recover", "copy" }) {
        WriteFile(output, ToBytes("the older output"));
        std::vector<std::string> args = { command, dir.file("long.doc") };
        // recover takes its output after -o; copy takes it as a second path.
        if (std::string(command) == "recover")
            args.insert(args.end(), { "-o", output });
        else
            args.push_back(output);
        args.insert(args.end(), { "--force", "--quiet" });
        CliRun run = RunCliProcess(args);
        EXPECT_EQ(run.exitCode, 4) << command << "\n" << run.err;
        EXPECT_NE(run.err.find("No space left"), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(output), ToBytes("the older output")) << command;
        EXPECT_EQ(ListFolder(disk.path()), std::vector<std::string> { "out.txt" }) << command;
    }
}

// While this run copies, the source's callback writes out.txt as another run would. Without
// --force this run must then fail with exit code 4 and "exists", keeping the other run's text. So
// the existence check must hold when the output is put in place, not only at the start.
TEST(CommandLineOutputs, OfTwoRunsWritingOneOutputExactlyOneWins)
{
    TempDir dir;
    WriteFile(dir.file("a.doc"), Document(3000, 0));
    const std::string output = dir.file("out.txt");
    // The other run finishes while this one still copies.
    CopySourceGuard guard([&] {
        return std::make_unique<TroubledSource>(
            [&](const std::string&) { WriteFile(output, ToBytes("the other run's text")); },
            ~std::uint64_t { 0 });
    });
    CliRun run = RunCliHere({ "recover", dir.file("a.doc"), "-o", output, "--quiet" });
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("exists"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(output), ToBytes("the other run's text"));
}

// Installs the command line's signal handlers in this process, then raises SIGINT, SIGTERM, SIGHUP
// and SIGPIPE in turn from inside the copy. Each run must end with ExitInterrupted and "stopped by
// user", and leave no output and no private folder under the test's temporary parent.
TEST(CommandLineOutputs, EverySignalEndsTheRunCleanly)
{
    TempDir parent;
    TempDir dir;
    WriteFile(dir.file("a.doc"), Document(3000, 10000));
    // While this is set, private folders are made under parent, which is where PrivateFolders
    // looks for them.
    SetTempParentForTesting(parent.path());
    cli::InstallSignalHandlers();
    for (int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE }) {
        const std::string output = dir.file("out" + std::to_string(signal) + ".txt");
        CopySourceGuard guard([signal] {
            return std::make_unique<TroubledSource>(
                [signal](const std::string&) { ::raise(signal); }, ~std::uint64_t { 0 });
        });
        CliRun run = RunCliHere({ "recover", dir.file("a.doc"), "-o", output, "--pictures", "--quiet" });
        EXPECT_EQ(run.exitCode, cli::ExitInterrupted) << strsignal(signal) << "\n" << run.err;
        EXPECT_NE(run.err.find("stopped by user"), std::string::npos) << run.err;
        EXPECT_FALSE(PathExists(output)) << strsignal(signal);
        EXPECT_TRUE(PrivateFolders(parent.path()).empty()) << strsignal(signal);
    }
    // Signal handlers and the temporary parent are process-wide. Restoring SIG_DFL and clearing
    // the parent keeps them from reaching later tests in this binary.
    struct sigaction defaults { };
    defaults.sa_handler = SIG_DFL;
    for (int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        ::sigaction(signal, &defaults, nullptr);
    SetTempParentForTesting("");
}

// A run killed with SIGKILL cannot clean up after itself. A later run under the same TMPDIR must
// remove the folder it left, even if that run fails at once on a missing source.
TEST(CommandLineOutputs, ALaterStartRemovesWhatAKilledRunLeft)
{
    TempDir parent;
    TempDir dir;
    // Large enough that the copy is still going when the run is killed.
    const std::string big = dir.file("big.doc");
    WriteFile(big, Document(3000, 0));
    // Extends the file with zeros to 256 MiB, so the copy is still running when the kill comes.
    ASSERT_EQ(::truncate(big.c_str(), off_t(256) << 20), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child points TMPDIR at parent, sends stdout and stderr to /dev/null and execs the
    // command line. It exits with 127 if exec fails.
    if (child == 0) {
        ::setenv("TMPDIR", parent.path().c_str(), 1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(
            KESSARIN_CLI, KESSARIN_CLI, "recover", big.c_str(), "-o", dir.file("out.txt").c_str(), nullptr);
        ::_exit(127);
    }
    bool seen = false;
    // Polls up to 5000 times, sleeping 1 ms between tries, for a private folder holding .lock. The
    // kill comes right after one is seen.
    for (int wait = 0; wait < 5000 && !seen; ++wait) {
        for (const std::string& folder : PrivateFolders(parent.path()))
            seen = seen || PathExists(folder + "/.lock");
        if (!seen)
            ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A run that finished first, or was not ended by the signal, leaves no killed run's folder to
    // test against.
    if (!seen || !WIFSIGNALED(status))
        GTEST_SKIP() << "the run ended before it could be killed";
    ASSERT_FALSE(PrivateFolders(parent.path()).empty()) << "a killed run leaves its folder";

    CliRun later = RunCliProcess(
        { "recover", dir.file("missing.doc") }, std::chrono::seconds(10), { "TMPDIR=" + parent.path() });
    // Exit code 3 for the missing input. The stale folder must still be gone, so the cleanup
    // happens even when the input check fails.
    EXPECT_EQ(later.exitCode, 3);
    EXPECT_TRUE(PrivateFolders(parent.path()).empty());
    EXPECT_FALSE(PathExists(dir.file("out.txt")));
}

// TMPDIR is a 128 KiB tmpfs: the working copy fits, but the 90 KiB picture carved beside it does
// not. The run must save the text, exit with code 4, and report the JPG picture at its byte
// position as one that could not be kept.
TEST(CommandLineOutputs, ATemporaryFolderTooSmallForThePicturesStillSavesTheText)
{
    SmallDisk disk(128 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    TempDir dir;
    // The working copy fits; the picture carved from it does not, beside it.
    WriteFile(dir.file("pictures.doc"), Document(3000, 90 * 1024));
    CliRun run
        = RunCliProcess({ "recover", dir.file("pictures.doc"), "-o", dir.file("out.txt"), "--pictures" },
            std::chrono::seconds(10), { "TMPDIR=" + disk.path() });
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_TRUE(PathExists(dir.file("out.txt"))) << "the text must be saved";
    EXPECT_NE(run.err.find("JPG picture at byte"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("could not be kept"), std::string::npos) << run.err;
}

// The source's callback shrinks the 1 MiB document to half its size mid-copy. copy must still exit
// 0, but it must say on stderr that the file shrank and that bytes could not be read.
TEST(CommandLineOutputs, ACopyOfASourceThatShrinksSaysWhatWasNotRead)
{
    TempDir dir;
    // Larger than one read of the copier, so it shrinks before the copy has read it all.
    const Bytes document = Document(std::size_t(1) << 20, 0);
    WriteFile(dir.file("a.doc"), document);
    CopySourceGuard guard([size = document.size()] {
        return std::make_unique<TroubledSource>(
            [size](const std::string& path) { ::truncate(path.c_str(), static_cast<off_t>(size / 2)); },
            ~std::uint64_t { 0 });
    });
    CliRun run = RunCliHere({ "copy", dir.file("a.doc"), dir.file("copy.doc") });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("shrank while it was read"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("bytes could not be read"), std::string::npos) << run.err;
}

// A temporary name that a killed or crashed run left in an output's folder goes with the next
// run that writes there; one whose writer still runs, and anything that is not such a file of
// ours, stays.
TEST(CommandLineOutputs, TheNextRunRemovesStaleTemporaryNamesFromItsFolder)
{
    struct Case {
        const char* name;
        // Plants the entry in dir (or elsewhere) and answers its path.
        std::function<std::string(const TempDir& dir, const TempDir& other)> plant;
        // Whether the run must delete the planted entry; isTheSource makes the planted path the
        // command's input.
        bool removed;
        bool isTheSource = false; // the run reads the planted file
    };
    // Shared with the rows' lambdas: the live-writer row fills liveWriter and the lock row fills
    // heldFolder. The loop releases both after each run.
    std::unique_ptr<TOutputFile> liveWriter;
    int heldFolder = -1;
    // 256 KiB, more than the ulimit -f 64 of the crashing row lets a file grow to.
    const Bytes source = Text(256 << 10);
    const std::vector<Case> cases = {
        { "left by a run that crashed while writing (SIGXFSZ)",
            [&](const TempDir& dir, const TempDir&) {
                // Copies under a file size limit, so the write past it raises SIGXFSZ and the run
                // dies mid-output, leaving its .kessarin- name. The first such name found is the
                // planted entry.
                CliRun crashed = RunCliProcess({ "copy", dir.file("a.doc"), dir.file("crashed.out") },
                    std::chrono::seconds(10), {}, "ulimit -f 64");
                EXPECT_NE(crashed.exitCode, 0);
                for (const std::string& name : ListFolder(dir.path())) {
                    if (name.rfind(".kessarin-", 0) == 0)
                        return dir.file(name);
                }
                ADD_FAILURE() << "the crashed run left no temporary file";
                // This name is never created, so the ASSERT_TRUE on presence below stops the test.
                return dir.file(".kessarin-none00");
            },
            true },
        { "an unlocked file of ours",
            [&](const TempDir& dir, const TempDir&) {
                WriteFile(dir.file(".kessarin-a1B2c3"), ToBytes("half"));
                // Same shape as a run's temporary name, .kessarin- plus six characters. Nothing
                // holds it, so the next run must delete it.
                return dir.file(".kessarin-a1B2c3");
            },
            true },
        { "its writer still runs",
            [&](const TempDir& dir, const TempDir&) {
                // A TOutputFile still open in this process while the command runs; its temporary
                // file must survive that run.
                liveWriter = std::make_unique<TOutputFile>(dir.file("other-run.out"));
                liveWriter->WriteBuffer("half", 4);
                return liveWriter->TemporaryPath();
            },
            false },
        { "another user's",
            [&](const TempDir& dir, const TempDir&) {
                WriteFile(dir.file(".kessarin-Other1"), ToBytes("theirs"));
                // Only root can hand the file to another owner. Otherwise the file is unlinked,
                // and the row is skipped below as one this machine cannot set up.
                if (::geteuid() != 0 || ::chown(dir.file(".kessarin-Other1").c_str(), 65534, 65534) != 0)
                    ::unlink(dir.file(".kessarin-Other1").c_str()); // cannot be made: nothing to keep
                return dir.file(".kessarin-Other1");
            },
            false },
        { "a link at such a name",
            [&](const TempDir& dir, const TempDir&) {
                // The link must stay, and victim must keep its bytes.
                WriteFile(dir.file("victim"), ToBytes("precious"));
                ::symlink(dir.file("victim").c_str(), dir.file(".kessarin-Link00").c_str());
                return dir.file(".kessarin-Link00");
            },
            false },
        { "a folder at such a name",
            [&](const TempDir& dir, const TempDir&) {
                ::mkdir(dir.file(".kessarin-Dir000").c_str(), 0700);
                return dir.file(".kessarin-Dir000");
            },
            false },
        { "a name of another shape",
            [&](const TempDir& dir, const TempDir&) {
                // More than six characters follow .kessarin-, so this is not a name of that shape
                // and it must stay.
                WriteFile(dir.file(".kessarin-notes.txt"), ToBytes("notes"));
                return dir.file(".kessarin-notes.txt");
            },
            false },
        { "while another program holds the folder locked (the run neither waits for ever nor cleans)",
            [&](const TempDir& dir, const TempDir&) {
                WriteFile(dir.file(".kessarin-Lockd1"), ToBytes("half"));
                // An exclusive flock on the folder itself. The run must still finish with exit 0
                // and leave the entry, neither waiting for the lock nor cleaning without it.
                heldFolder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                EXPECT_EQ(::flock(heldFolder, LOCK_EX), 0);
                return dir.file(".kessarin-Lockd1");
            },
            false },
        { "the run's own source, a leftover opened on purpose",
            [&](const TempDir& dir, const TempDir&) {
                // A leftover name that is also the input. The run reads it, so it must stay and
                // keep its bytes.
                WriteFile(dir.file(".kessarin-Source"), source);
                return dir.file(".kessarin-Source");
            },
            false, true },
        { "in a folder the run does not write to",
            [&](const TempDir&, const TempDir& other) {
                WriteFile(other.file(".kessarin-Elsewh"), ToBytes("half"));
                return other.file(".kessarin-Elsewh");
            },
            false },
    };
    // Every row runs under both commands, each time in new folders. For copy the output is a plain
    // second path; for recover it follows -o.
    for (const char* command : { "copy", "recover" }) {
        for (const Case& c : cases) {
            std::string what = std::string(command) + ", " + c.name;
            TempDir dir;
            TempDir other;
            WriteFile(dir.file("a.doc"), source);
            std::string planted = c.plant(dir, other);
            bool present = PathExists(planted) || IsLink(planted);
            // Skipped only when the entry should stay and could not be planted. An expected
            // removal with nothing planted fails the ASSERT below.
            if (!present && !c.removed)
                continue; // a row this machine cannot set up
            ASSERT_TRUE(present) << what;
            std::vector<std::string> args = { command, c.isTheSource ? planted : dir.file("a.doc") };
            if (std::string(command) == "recover")
                args.push_back("-o");
            args.push_back(dir.file("out.txt"));
            CliRun run = RunCliProcess(args);
            EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
            // The entry must be present exactly when the row says the run keeps it.
            EXPECT_EQ(PathExists(planted) || IsLink(planted), !c.removed) << what;
            if (c.isTheSource && PathExists(planted)) {
                EXPECT_EQ(ReadFile(planted), source) << what;
            }
            if (PathExists(dir.file("victim"))) {
                EXPECT_EQ(ReadFile(dir.file("victim")), ToBytes("precious")) << what;
            }
            // Closing the descriptor releases the flock, so the next row starts with the folder
            // free.
            if (heldFolder >= 0) {
                ::close(heldFolder);
                heldFolder = -1;
            }
            if (liveWriter) {
                // The writer that ran beside it finishes as if alone.
                liveWriter->Commit(Replace::Never);
                EXPECT_EQ(ReadFile(dir.file("other-run.out")), ToBytes("half")) << what;
                liveWriter.reset();
            }
        }
    }
}

// The sources are read without moving their access time (O_NOATIME: the tests run as the
// files' owner), in every command that reads one.
TEST(CommandLineOutputs, ReadingASourceLeavesItsAccessTime)
{
    // The source's access time is set back to 1000000000 seconds and the file is read once, to
    // learn whether this file system records reads. Then each of five commands runs, and the
    // access time must still hold that value afterwards.
    TempDir dir;
    const std::string source = dir.file("a.doc");
    WriteFile(source, Document(3000, 10000));
    const timespec old = { 1000000000, 0 }; // 2001, older than the file's change
    auto age = [&] {
        // UTIME_OMIT leaves the modification time as it is; only the access time is set back.
        const timespec times[2] = { old, { 0, UTIME_OMIT } };
        return ::utimensat(AT_FDCWD, source.c_str(), times, 0) == 0;
    };
    auto accessTime = [&] {
        struct stat info { };
        ::stat(source.c_str(), &info);
        return info.st_atim.tv_sec;
    };
    // A file system mounted noatime shows nothing either way.
    ASSERT_TRUE(age());
    ReadFile(source);
    // Under relatime, an access time older than the file's last change is still updated on read.
    // An unchanged value here therefore means reads are not recorded at all.
    if (accessTime() == old.tv_sec)
        GTEST_SKIP() << "this file system does not record access times";

    const std::vector<std::vector<std::string>> commands = {
        { "copy", source, dir.file("copy.doc") },
        { "recover", source, "-o", dir.file("text.txt") },
        { "recover", source, "-o", dir.file("rescued.txt"), "--rescue", "--raw" },
        { "rescue", source, dir.file("image.img") },
        { "pictures", source, dir.file("found") },
    };
    for (const std::vector<std::string>& args : commands) {
        // Aged again before each command, so a command that moves the time fails on its own row.
        ASSERT_TRUE(age());
        CliRun run = RunCliProcess(args);
        EXPECT_EQ(run.exitCode, 0) << args[0] << "\n" << run.err;
        EXPECT_EQ(accessTime(), old.tv_sec) << args[0] << " moved the access time";
    }
}
