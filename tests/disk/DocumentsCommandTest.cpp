// kessarin-cli documents as a user runs it: what it writes for each document a medium holds,
// and what it refuses to read or to write.
#include "copier/MapFile.h"
#include "tests/disk/DiskFixtures.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

using Outcome = ShellOutcome;

Outcome RunCli(const std::string& arguments)
{
    return Shell("LANG=C.UTF-8 timeout 60 " + std::string(KESSARIN_CLI) + " " + arguments);
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

bool HavePrograms(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) != 0)
            return false;
    }
    return true;
}

std::string ReadText(const std::string& path)
{
    Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The text `recover --structure` writes for a document file.
std::string RecoveredText(const TempDir& dir, const Bytes& document, const std::string& name)
{
    WriteFile(dir.file(name + ".doc"), document);
    Outcome recovered = RunCli("recover --structure --quiet --codepage UTF-8 " + dir.file(name + ".doc") + " -o "
        + dir.file(name + ".txt"));
    EXPECT_EQ(recovered.code, 0) << recovered.output;
    return ReadText(dir.file(name + ".txt"));
}

// A medium holding two documents, one of them twice, and one whose piece table's sector was
// overwritten.
struct Stick {
    DiskDocument titled = MakeDiskDocument("The harbour report for the second quarter", "Harbour report");
    DiskDocument untitled = MakeDiskDocument("Minutes of the annual meeting, held in May", "", 20000);
    DiskDocument broken = MakeDiskDocument("Notes whose table was overwritten", "Broken notes");
    Bytes bytes;
    std::size_t titledAt = 0;
    std::size_t copyAt = 0;

    Stick()
    {
        bytes = Filler(3 * 512, 1);
        titledAt = bytes.size();
        Place(bytes, titledAt, titled.file);
        Place(bytes, bytes.size(), Filler(2048, 2));
        Place(bytes, bytes.size(), untitled.file);
        copyAt = bytes.size() + 512;
        Place(bytes, copyAt, titled.file);
        const std::size_t brokenAt = bytes.size();
        Place(bytes, brokenAt, broken.file);
        const std::size_t clx = (broken.layout.streamStarts[1] + 1u) * 512u + broken.word.fcClx;
        Place(bytes, brokenAt + clx / 512 * 512, Filler(512, 3));
        Place(bytes, bytes.size(), Filler(4096, 4));
    }
};

} // namespace

TEST(DocumentsCommand, SavesEachDocumentRebuiltWithItsTextAndAnIndex)
{
    TempDir dir;
    Stick stick;
    WriteFile(dir.file("stick.img"), stick.bytes);

    Outcome run = RunCli("documents " + dir.file("stick.img") + " " + dir.file("found"));
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(ListFolder(dir.file("found")),
        (std::vector<std::string> { "Broken notes.txt", "Harbour report.doc", "Harbour report.txt",
            "Minutes of the annual meeting held.doc", "Minutes of the annual meeting held.txt", "index.csv" }));
    // Rebuilt byte for byte; the text as recover --structure writes it from the document itself.
    EXPECT_EQ(ReadFile(dir.file("found/Harbour report.doc")), stick.titled.file);
    EXPECT_EQ(ReadFile(dir.file("found/Minutes of the annual meeting held.doc")), stick.untitled.file);
    TempDir reference;
    EXPECT_EQ(ReadText(dir.file("found/Harbour report.txt")), RecoveredText(reference, stick.titled.file, "titled"));
    EXPECT_EQ(ReadText(dir.file("found/Minutes of the annual meeting held.txt")),
        RecoveredText(reference, stick.untitled.file, "untitled"));
    EXPECT_NE(ReadText(dir.file("found/Broken notes.txt")).find("Notes whose table was overwritten"),
        std::string::npos);

    const std::string index = ReadText(dir.file("found/index.csv"));
    EXPECT_NE(index.find("Harbour report.txt,Harbour report.doc," + std::to_string(stick.titledAt) + ","
                  + std::to_string(stick.titled.file.size()) + ",1,yes,7,Harbour report,A. Writer,"
                  + "2003-11-20 14:05,2004-01-02 09:30," + std::to_string(stick.copyAt) + ","),
        std::string::npos)
        << index;
    EXPECT_NE(index.find("Broken notes.txt,,"), std::string::npos) << index;
    EXPECT_NE(index.find(",no,"), std::string::npos) << index;
    EXPECT_NE(run.output.find("3 documents (2 whole) found in 4 places"), std::string::npos) << run.output;
}

TEST(DocumentsCommand, RefusesWhatItMustNotReadOrReplace)
{
    TempDir dir;
    Stick stick;
    const std::string source = dir.file("stick.img");
    WriteFile(source, stick.bytes);
    WriteFile(dir.file("junk.map"), { 'h', 'e', 'l', 'l', 'o' });
    WriteFile(dir.file("other"), { 'x' });
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.file("full/sub"));
    std::filesystem::create_directories(dir.file("indexed/index.csv"));
    std::filesystem::create_directories(dir.file("locked"));

    struct Case {
        std::string arguments;
        int code;
        std::string says;
    } cases[] = {
        { "documents " + source, 2, "needs a SOURCE and an OUTDIR" },
        { "documents " + source + " " + dir.file("x") + " --frobnicate", 2, "unknown option" },
        { "documents " + source + " " + dir.file("x") + " --codepage Klingon", 2, "unknown code page" },
        { "documents " + dir.file("missing") + " " + dir.file("x"), 3, "No such file" },
        { "documents " + dir.path() + " " + dir.file("x"), 3, "is a folder" },
        { "documents " + dir.file("fifo") + " " + dir.file("x"), 3, "is a FIFO" },
        { "documents /dev/zero " + dir.file("x"), 3, "is a character device" },
        { "documents " + source + " " + dir.file("x") + " --map " + dir.file("missing.map"), 3, "missing.map" },
        { "documents " + source + " " + dir.file("x") + " --map " + dir.file("junk.map"), 3, "holds no rescue map" },
        { "documents " + source + " " + source, 4, "is the file being read" },
        { "documents " + source + " " + dir.file("other"), 4, "is a file, not a folder" },
        { "documents " + source + " " + dir.file("other") + " --force", 4, "is a file, not a folder" },
        { "documents " + source + " " + dir.file("fifo"), 4, "is not a regular file" },
        { "documents " + source + " /dev/kessarin-documents", 4, "is not a regular file" },
        { "documents " + source + " /proc/self", 4, "is not a regular file" },
        { "documents " + source + " " + dir.file("no/such/folder"), 4, "its folder does not exist" },
        { "documents " + source + " " + dir.file("full"), 4, "is not empty" },
        { "documents " + source + " " + dir.file("indexed") + " --force", 4, "is a folder" },
    };
    for (const Case& c : cases) {
        Outcome outcome = RunCli(c.arguments);
        EXPECT_EQ(outcome.code, c.code) << c.arguments << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << c.arguments << "\n" << outcome.output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
    EXPECT_FALSE(std::filesystem::exists("/dev/kessarin-documents"));
    EXPECT_EQ(ReadFile(dir.file("other")), Bytes { 'x' });
    EXPECT_EQ(ListFolder(dir.file("full")), (std::vector<std::string> { "sub" }));

    // A folder another run holds is left alone.
    int held = ::open(dir.file("locked").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Outcome locked = RunCli("documents " + source + " " + dir.file("locked"));
    ::close(held);
    EXPECT_EQ(locked.code, 4) << locked.output;
    EXPECT_NE(locked.output.find("another run is writing into it"), std::string::npos) << locked.output;
    EXPECT_TRUE(ListFolder(dir.file("locked")).empty());
}

TEST(DocumentsCommand, AddsToAFolderOnlyWithForceAndNeverReplacesAnInput)
{
    TempDir dir;
    Stick stick;
    std::filesystem::create_directories(dir.file("found"));
    // The medium itself lies in the folder under the name the first document would take, a
    // link there leads out of the folder, and a killed run left its temporary file.
    const std::string source = dir.file("found/Harbour report.doc");
    WriteFile(source, stick.bytes);
    WriteFile(dir.file("outside.txt"), { 'o', 'k' });
    ASSERT_EQ(::symlink(dir.file("outside.txt").c_str(), dir.file("found/Harbour report.txt").c_str()), 0);
    WriteFile(dir.file("found/.kessarin-Ab12Cd"), { 'l', 'e', 'f', 't' });

    EXPECT_EQ(RunCli("documents " + Quoted(source) + " " + dir.file("found")).code, 4);
    Outcome forced = RunCli("documents " + Quoted(source) + " " + dir.file("found") + " --force --quiet");
    ASSERT_EQ(forced.code, 0) << forced.output;
    EXPECT_EQ(ReadFile(source), stick.bytes) << "the input is never replaced";
    EXPECT_EQ(ReadFile(dir.file("outside.txt")), (Bytes { 'o', 'k' })) << "a link is never written through";
    EXPECT_EQ(ReadFile(dir.file("found/Harbour report (2).doc")), stick.titled.file);
    EXPECT_TRUE(std::filesystem::exists(dir.file("found/Harbour report (2).txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("found/.kessarin-Ab12Cd"))) << "a killed run's leftover goes";
    for (const std::string& name : ListFolder(dir.file("found")))
        EXPECT_NE(name.rfind(".kessarin-", 0), 0u) << name;
}

TEST(DocumentsCommand, FindsTheDocumentsOfAQuickFormattedStick)
{
    if (!HavePrograms({ "mkfs.vfat", "mcopy", "mdel" }))
        GTEST_SKIP() << "needs dosfstools and mtools";
    TempDir dir;
    const std::string image = dir.file("stick.img");
    ASSERT_EQ(Shell("truncate -s 8M " + image).code, 0);
    ASSERT_EQ(Shell("mkfs.vfat -S 512 -s 2 " + image).code, 0);
    const std::vector<DiskDocument> documents { MakeDiskDocument("Kept after the format", "Kept", 30000),
        MakeDiskDocument("Deleted before the format", "Deleted", 12000),
        MakeDiskDocument("Small and kept", "Small") };
    const char* names[] = { "kept.doc", "deleted.doc", "small.doc" };
    for (std::size_t i = 0; i < documents.size(); ++i) {
        WriteFile(dir.file(names[i]), documents[i].file);
        ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " " + dir.file(names[i]) + " ::/").code, 0);
    }
    ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mdel -i " + image + " ::/deleted.doc").code, 0);
    ASSERT_EQ(Shell("mkfs.vfat -S 512 -s 2 " + image).code, 0); // the quick format

    Outcome run = RunCli("documents " + image + " " + dir.file("found"));
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(ReadFile(dir.file("found/Kept.doc")), documents[0].file);
    EXPECT_EQ(ReadFile(dir.file("found/Deleted.doc")), documents[1].file);
    EXPECT_EQ(ReadFile(dir.file("found/Small.doc")), documents[2].file);
}

TEST(DocumentsCommand, TakesTheFileSystemsNamesAndRunsFirstEvenForAFragmentedFile)
{
    if (!HavePrograms({ "mkfs.vfat", "mcopy", "mdel" }))
        GTEST_SKIP() << "needs dosfstools and mtools";
    TempDir dir;
    const std::string image = dir.file("stick.img");
    ASSERT_EQ(Shell("truncate -s 8M " + image).code, 0);
    ASSERT_EQ(Shell("mkfs.vfat -S 512 -s 2 " + image).code, 0);
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    // A hole of 4 KiB between two fillers: the large document fills it and goes on after the
    // second filler, in two runs.
    WriteFile(dir.file("hole.bin"), Filler(4096, 21));
    WriteFile(dir.file("filler.bin"), Filler(6000, 22));
    const DiskDocument large = MakeDiskDocument("A large document in two runs", "Title inside", 30000);
    const DiskDocument gone = MakeDiskDocument("A deleted document in one run", "", 9000);
    WriteFile(dir.file("Large report.doc"), large.file);
    WriteFile(dir.file("Gone notes.doc"), gone.file);
    ASSERT_EQ(Shell(mtools + "mcopy -i " + image + " " + dir.file("hole.bin") + " " + dir.file("filler.bin") + " ::/").code, 0);
    ASSERT_EQ(Shell(mtools + "mdel -i " + image + " ::/hole.bin").code, 0);
    ASSERT_EQ(Shell(mtools + "mcopy -i " + image + " " + Quoted(dir.file("Large report.doc")) + " ::/").code, 0);
    ASSERT_EQ(Shell(mtools + "mcopy -i " + image + " " + Quoted(dir.file("Gone notes.doc")) + " ::/").code, 0);
    ASSERT_EQ(Shell(mtools + "mdel -i " + image + " '::/Gone notes.doc'").code, 0);

    Outcome run = RunCli("documents " + image + " " + dir.file("found"));
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(ReadFile(dir.file("found/Large report.doc")), large.file) << run.output;
    const std::string index = ReadText(dir.file("found/index.csv"));
    EXPECT_NE(index.find("Large report.txt,Large report.doc,"), std::string::npos) << index;
    EXPECT_NE(index.find(",2,yes,"), std::string::npos) << "two runs, whole\n" << index;
    EXPECT_NE(index.find("Large report.doc,no,"), std::string::npos) << "its name on the file system\n" << index;
    // The deleted one: the file system keeps its size and start, its clusters are still its own.
    bool deletedFound = false;
    for (const std::string& name : ListFolder(dir.file("found")))
        deletedFound = deletedFound || (name.find("otes.doc") != std::string::npos && ReadFile(dir.file("found/" + name)) == gone.file);
    EXPECT_TRUE(deletedFound) << index;
    EXPECT_NE(index.find(",yes,"), std::string::npos) << index;
}
