// kessarin-cli documents as a user runs it: what it writes for each document a medium holds,
// and what it refuses to read or to write.
#include "copier/MapFile.h"
#include "tests/disk/DiskFixtures.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // The locale is fixed so the tool's messages and text output do not vary with the machine's
    // settings, and `timeout` ends a hung run after 60 seconds so the test fails instead of
    // blocking. The arguments are pasted into the shell line as they are, so paths holding spaces
    // must go through Quoted.
    return Shell("LANG=C.UTF-8 timeout 60 " + std::string(KESSARIN_CLI) + " " + arguments);
}

// Single quotes keep a path with spaces, such as "found/Harbour report.doc", as one shell
// argument.
std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// Each name is looked up with the shell's `command -v`, with its output silenced; the first name
// not found returns false, which lets the FAT tests skip instead of fail on a machine without
// dosfstools or mtools.
bool HavePrograms(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) != 0)
            return false;
    }
    return true;
}

// The bytes are taken as they are, with no decoding, so UTF-8 text and the index's CRLF line ends
// can be searched for directly.
std::string ReadText(const std::string& path)
{
    Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The text `recover --structure` writes for a document file.
std::string RecoveredText(const TempDir& dir, const Bytes& document, const std::string& name)
{
    // The document and its text are written under the given name in dir, so two references built
    // in one TempDir do not overwrite each other. A failed run is reported but the text file is
    // still read, which then fails the comparison that uses it.
    WriteFile(dir.file(name + ".doc"), document);
    Outcome recovered = RunCli("recover --structure --quiet --codepage UTF-8 " + dir.file(name + ".doc") + " -o "
        + dir.file(name + ".txt"));
    EXPECT_EQ(recovered.code, 0) << recovered.output;
    return ReadText(dir.file(name + ".txt"));
}

// A medium holding two documents, one of them twice, and one whose piece table's sector was
// overwritten.
struct Stick {
    // With a title in its summary information, this document's names come from the title.
    DiskDocument titled = MakeDiskDocument("The harbour report for the second quarter", "Harbour report");
    // Without a title, its stem comes from the first words of its text, "Minutes of the annual
    // meeting held", with the comma dropped; its Word stream is 20000 bytes, so it spans more
    // sectors than the others.
    DiskDocument untitled = MakeDiskDocument("Minutes of the annual meeting, held in May", "", 20000);
    DiskDocument broken = MakeDiskDocument("Notes whose table was overwritten", "Broken notes");
    // The medium image that the command reads.
    Bytes bytes;
    // Where the first copy of the titled document starts; the index must report this offset.
    std::size_t titledAt = 0;
    // Where the second, identical copy starts; the index lists it as another place of the same
    // document.
    std::size_t copyAt = 0;

    Stick()
    {
        // Three sectors of filler come first, so the first document starts at 1536, on a sector
        // boundary but not at the start of the medium.
        bytes = Filler(3 * 512, 1);
        titledAt = bytes.size();
        Place(bytes, titledAt, titled.file);
        Place(bytes, bytes.size(), Filler(2048, 2));
        Place(bytes, bytes.size(), untitled.file);
        // The copy starts 512 bytes past the current end, so Place leaves a one-sector gap between
        // the untitled document and the copy.
        copyAt = bytes.size() + 512;
        Place(bytes, copyAt, titled.file);
        const std::size_t brokenAt = bytes.size();
        Place(bytes, brokenAt, broken.file);
        // The table stream is taken as running on from its first sector: sector n of the file
        // starts at (n + 1) * 512 because the 512-byte header comes first, so fcClx bytes into the
        // stream is this offset. For a stream starting at sector 17 with fcClx 300, that is 18 *
        // 512 + 300 = 9516.
        const std::size_t clx = (broken.layout.streamStarts[1] + 1u) * 512u + broken.word.fcClx;
        // Rounding down to the sector start and overwriting that whole sector destroys the piece
        // table, so this document cannot be rebuilt whole, but its text must still be salvaged.
        Place(bytes, brokenAt + clx / 512 * 512, Filler(512, 3));
        // Trailing filler keeps the last document from ending exactly at the end of the medium.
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
    // The duplicate copy adds no second pair of files, and the broken document gets a text file
    // but no .doc.
    EXPECT_EQ(ListFolder(dir.file("found")),
        (std::vector<std::string> { "Broken notes.txt", "Harbour report.doc", "Harbour report.txt",
            "Minutes of the annual meeting held.doc", "Minutes of the annual meeting held.txt", "index.csv" }));
    // Rebuilt byte for byte; the text as recover --structure writes it from the document itself.
    EXPECT_EQ(ReadFile(dir.file("found/Harbour report.doc")), stick.titled.file);
    // The rebuilt files must equal the originals byte for byte, not just parse.
    EXPECT_EQ(ReadFile(dir.file("found/Minutes of the annual meeting held.doc")), stick.untitled.file);
    // A separate folder for the reference output keeps its files out of "found", whose listing is
    // checked above.
    TempDir reference;
    EXPECT_EQ(ReadText(dir.file("found/Harbour report.txt")), RecoveredText(reference, stick.titled.file, "titled"));
    EXPECT_EQ(ReadText(dir.file("found/Minutes of the annual meeting held.txt")),
        RecoveredText(reference, stick.untitled.file, "untitled"));
    // The broken document's text is only required to hold its sentence, since its piece table is
    // gone.
    EXPECT_NE(ReadText(dir.file("found/Broken notes.txt")).find("Notes whose table was overwritten"),
        std::string::npos);

    const std::string index = ReadText(dir.file("found/index.csv"));
    // The titled document's row carries its offset and size, a run count of one, yes for whole,
    // then its title, author and both dates from the summary information, and finally the offset
    // of its duplicate copy.
    EXPECT_NE(index.find("Harbour report.txt,Harbour report.doc," + std::to_string(stick.titledAt) + ","
                  + std::to_string(stick.titled.file.size()) + ",1,yes,7,Harbour report,A. Writer,"
                  + "2003-11-20 14:05,2004-01-02 09:30," + std::to_string(stick.copyAt) + ","),
        std::string::npos)
        << index;
    // A document saved as text only has an empty document-file column.
    EXPECT_NE(index.find("Broken notes.txt,,"), std::string::npos) << index;
    // At least one row holds a no field; this check does not say which row.
    EXPECT_NE(index.find(",no,"), std::string::npos) << index;
    // Three distinct documents, two of them rebuilt whole, found in four places because the titled
    // one lies on the medium twice.
    EXPECT_NE(run.output.find("3 documents (2 whole) found in 4 places"), std::string::npos) << run.output;
}

TEST(DocumentsCommand, RefusesWhatItMustNotReadOrReplace)
{
    TempDir dir;
    Stick stick;
    const std::string source = dir.file("stick.img");
    WriteFile(source, stick.bytes);
    // Five bytes of text that are no rescue map, for the --map refusal.
    WriteFile(dir.file("junk.map"), { 'h', 'e', 'l', 'l', 'o' });
    // A regular file named as the output folder must be refused, even with --force.
    WriteFile(dir.file("other"), { 'x' });
    // A FIFO is refused both as the source and as the output folder.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // A non-empty folder is refused without --force.
    std::filesystem::create_directories(dir.file("full/sub"));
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
    };
    // Each case must fail with its exit code, 2 for usage, 3 for an unreadable source or map, 4
    // for an output it must not write, and must name the cause in its output.
    for (const Case& c : cases) {
        Outcome outcome = RunCli(c.arguments);
        EXPECT_EQ(outcome.code, c.code) << c.arguments << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << c.arguments << "\n" << outcome.output;
    }
    // No refused run may leave behind the output folder it was given.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
    EXPECT_FALSE(std::filesystem::exists("/dev/kessarin-documents"));
    // The file named as the output folder keeps its one byte after both attempts.
    EXPECT_EQ(ReadFile(dir.file("other")), Bytes { 'x' });
    EXPECT_EQ(ListFolder(dir.file("full")), (std::vector<std::string> { "sub" }));

    // A folder another run holds is left alone.
    int held = ::open(dir.file("locked").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // The exclusive lock lasts until the descriptor is closed, so it spans the whole CLI run, as
    // another live run's lock would.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Outcome locked = RunCli("documents " + source + " " + dir.file("locked"));
    ::close(held);
    EXPECT_EQ(locked.code, 4) << locked.output;
    EXPECT_NE(locked.output.find("another run is writing into it"), std::string::npos) << locked.output;
    // The refused run writes nothing into the locked folder.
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
    // The medium is written into the output folder under the name the titled document would take
    // first.
    WriteFile(source, stick.bytes);
    WriteFile(dir.file("outside.txt"), { 'o', 'k' });
    // A symbolic link takes the titled document's text name and points outside the folder.
    ASSERT_EQ(::symlink(dir.file("outside.txt").c_str(), dir.file("found/Harbour report.txt").c_str()), 0);
    WriteFile(dir.file("found/.kessarin-Ab12Cd"), { 'l', 'e', 'f', 't' });

    // Without --force, the folder is not empty, so the run is refused with code 4.
    EXPECT_EQ(RunCli("documents " + Quoted(source) + " " + dir.file("found")).code, 4);
    // Quoted is needed because the source path holds a space.
    Outcome forced = RunCli("documents " + Quoted(source) + " " + dir.file("found") + " --force --quiet");
    ASSERT_EQ(forced.code, 0) << forced.output;
    EXPECT_EQ(ReadFile(source), stick.bytes) << "the input is never replaced";
    EXPECT_EQ(ReadFile(dir.file("outside.txt")), (Bytes { 'o', 'k' })) << "a link is never written through";
    // Both names of the pair are taken, the .doc by the input and the .txt by the link, so the
    // document and its text move together to the numbered stem.
    EXPECT_EQ(ReadFile(dir.file("found/Harbour report (2).doc")), stick.titled.file);
    EXPECT_TRUE(std::filesystem::exists(dir.file("found/Harbour report (2).txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("found/.kessarin-Ab12Cd"))) << "a killed run's leftover goes";
    // No temporary file of this run may be left in the folder.
    for (const std::string& name : ListFolder(dir.file("found")))
        EXPECT_NE(name.rfind(".kessarin-", 0), 0u) << name;
}

TEST(DocumentsCommand, FindsTheDocumentsOfAQuickFormattedStick)
{
    // The test builds a real FAT image, so it needs the external tools.
    if (!HavePrograms({ "mkfs.vfat", "mcopy", "mdel" }))
        GTEST_SKIP() << "needs dosfstools and mtools";
    TempDir dir;
    const std::string image = dir.file("stick.img");
    // An 8 MiB image made by extending a file to that size.
    ASSERT_EQ(Shell("truncate -s 8M " + image).code, 0);
    // FAT with 512-byte sectors and two sectors per cluster, so each cluster is 1024 bytes.
    ASSERT_EQ(Shell("mkfs.vfat -S 512 -s 2 " + image).code, 0);
    const std::vector<DiskDocument> documents { MakeDiskDocument("Kept after the format", "Kept", 30000),
        MakeDiskDocument("Deleted before the format", "Deleted", 12000),
        MakeDiskDocument("Small and kept", "Small") };
    const char* names[] = { "kept.doc", "deleted.doc", "small.doc" };
    for (std::size_t i = 0; i < documents.size(); ++i) {
        WriteFile(dir.file(names[i]), documents[i].file);
        // MTOOLS_SKIP_CHECK makes mtools skip its own checks of the image's consistency.
        ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " " + dir.file(names[i]) + " ::/").code, 0);
    }
    // One document is deleted before the format, so only its data clusters remain.
    ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mdel -i " + image + " ::/deleted.doc").code, 0);
    // The second format writes new file system tables over the old ones; the documents' clusters
    // are left, so all three must be found whole and named from their titles.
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
    // Copying the hole first and the filler second places them one after the other from the start
    // of the data area.
    ASSERT_EQ(Shell(mtools + "mcopy -i " + image + " " + dir.file("hole.bin") + " " + dir.file("filler.bin") + " ::/").code, 0);
    // Deleting the hole frees its clusters, which the next file written takes first.
    ASSERT_EQ(Shell(mtools + "mdel -i " + image + " ::/hole.bin").code, 0);
    ASSERT_EQ(Shell(mtools + "mcopy -i " + image + " " + Quoted(dir.file("Large report.doc")) + " ::/").code, 0);
    ASSERT_EQ(Shell(mtools + "mcopy -i " + image + " " + Quoted(dir.file("Gone notes.doc")) + " ::/").code, 0);
    // The second document is deleted, which leaves its size and start cluster in its directory
    // entry.
    ASSERT_EQ(Shell(mtools + "mdel -i " + image + " '::/Gone notes.doc'").code, 0);

    Outcome run = RunCli("documents " + image + " " + dir.file("found"));
    ASSERT_EQ(run.code, 0) << run.output;
    // The name comes from the file system, not from the title "Title inside".
    EXPECT_EQ(ReadFile(dir.file("found/Large report.doc")), large.file) << run.output;
    const std::string index = ReadText(dir.file("found/index.csv"));
    EXPECT_NE(index.find("Large report.txt,Large report.doc,"), std::string::npos) << index;
    EXPECT_NE(index.find(",2,yes,"), std::string::npos) << "two runs, whole\n" << index;
    // The file system name is written into its own column, followed by no.
    EXPECT_NE(index.find("Large report.doc,no,"), std::string::npos) << "its name on the file system\n" << index;
    // The deleted one: the file system keeps its size and start, its clusters are still its own.
    bool deletedFound = false;
    // FAT marks a deleted entry by overwriting the first byte of its name, so the saved name is
    // matched from its second character on, together with the bytes.
    for (const std::string& name : ListFolder(dir.file("found")))
        deletedFound = deletedFound || (name.find("otes.doc") != std::string::npos && ReadFile(dir.file("found/" + name)) == gone.file);
    EXPECT_TRUE(deletedFound) << index;
    EXPECT_NE(index.find(",yes,"), std::string::npos) << index;
}

TEST(DocumentsCommand, SalvagesTheTextOfWordStreamsWhoseContainerIsLost)
{
    TempDir dir;
    const DiskDocument kept = MakeDiskDocument("A document kept whole", "Kept whole");
    const DiskDocument headless = MakeDiskDocument("Pages whose container header was overwritten", "", 12000);
    WordDocumentPlan plan;
    plan.stories[0] = U16("An old letter alone on the card\r");
    plan.word6 = true;
    plan.wordStreamSize = 6144;
    const WordDocument word6 = BuildWordDocument(plan);

    // 2048 bytes of filler, so the kept document starts at 2048, the offset its index row must
    // show.
    Bytes medium = Filler(2048, 31);
    Place(medium, medium.size(), kept.file);
    Place(medium, medium.size(), Filler(1024, 32));
    // The header, the FAT and the directory of the second document are lost; its streams are not.
    const std::size_t headlessAt = medium.size();
    Place(medium, headlessAt, headless.file);
    // Overwriting the first 512 bytes destroys the compound file header, which sits before sector
    // 0.
    Place(medium, headlessAt, Filler(512, 33));
    // FAT and directory sectors are overwritten at (sector + 1) * 512 from the document's start,
    // the same header-first rule used for the streams.
    for (std::uint32_t sector : headless.layout.fatSectors)
        Place(medium, headlessAt + (sector + 1) * 512u, Filler(512, 34));
    for (std::uint32_t sector : headless.layout.directorySectors)
        Place(medium, headlessAt + (sector + 1) * 512u, Filler(512, 35));
    Place(medium, medium.size(), Filler(1536, 36));
    const std::size_t word6At = medium.size();
    // A Word 6.0 stream lies on the medium with no container around it at all.
    Place(medium, word6At, word6.wordStream);
    Place(medium, medium.size(), Filler(4096, 37));
    WriteFile(dir.file("card.img"), medium);

    Outcome run = RunCli("documents " + dir.file("card.img") + " " + dir.file("found"));
    ASSERT_EQ(run.code, 0) << run.output;
    // Neither the headless document nor the bare Word 6.0 stream gets a .doc; each text is named
    // from its first six words.
    EXPECT_EQ(ListFolder(dir.file("found")),
        (std::vector<std::string> { "An old letter alone on the.txt", "Kept whole.doc", "Kept whole.txt",
            "Pages whose container header was overwritten.txt", "index.csv" }))
        << run.output;
    EXPECT_NE(ReadText(dir.file("found/Pages whose container header was overwritten.txt"))
                  .find("Pages whose container header was overwritten"),
        std::string::npos);
    EXPECT_NE(ReadText(dir.file("found/An old letter alone on the.txt")).find("An old letter alone on the card"),
        std::string::npos);
    const std::string index = ReadText(dir.file("found/index.csv"));
    // The salvaged text is reported at the start of its Word stream, found by the same sector
    // arithmetic.
    const std::size_t headlessWordAt = headlessAt + (headless.layout.streamStarts[0] + 1u) * 512u;
    EXPECT_NE(index.find("Pages whose container header was overwritten.txt,," + std::to_string(headlessWordAt) + ","),
        std::string::npos)
        << index;
    EXPECT_NE(index.find("An old letter alone on the.txt,," + std::to_string(word6At) + ","), std::string::npos)
        << index;
    // The first mention of the kept document's text name must be its row starting at offset 2048.
    EXPECT_EQ(index.find("Kept whole.txt,Kept whole.doc,2048,"), index.find("Kept whole.txt")) << index;
    EXPECT_NE(index.find(",container lost,"), std::string::npos) << index;
    // Three documents, one whole, in three places: the two without a container are text only.
    EXPECT_NE(run.output.find("3 documents (1 whole) found in 3 places"), std::string::npos) << run.output;
}

TEST(DocumentsCommand, SavesEachDocumentsPicturesBesideItsTextWhenAsked)
{
    TempDir dir;
    // Two PNGs of different sizes, so the two saved pictures can be told apart.
    const Bytes first = Png(3000);
    const Bytes second = Png(5000);
    const Bytes illustrated = DocumentWithPictures("A report with two charts", "Charts", first, second);
    const DiskDocument plain = MakeDiskDocument("A letter without pictures", "Letter");
    // 1024 bytes of filler put the illustrated document at 1024, the offset the run's output must
    // report.
    Bytes medium = Filler(1024, 41);
    Place(medium, medium.size(), illustrated);
    Place(medium, medium.size(), plain.file);
    Place(medium, medium.size(), Filler(2048, 42));
    WriteFile(dir.file("card.img"), medium);

    // Without --pictures, no pictures.
    Outcome textOnly = RunCli("documents " + dir.file("card.img") + " " + dir.file("text-only"));
    ASSERT_EQ(textOnly.code, 0) << textOnly.output;
    EXPECT_EQ(ListFolder(dir.file("text-only")),
        (std::vector<std::string> { "Charts.doc", "Charts.txt", "Letter.doc", "Letter.txt", "index.csv" }));

    // A file already takes the first picture's name: the pictures go on with the next number.
    std::filesystem::create_directories(dir.file("found"));
    // A file of the user's already takes the first picture name; the run must pass over it.
    WriteFile(dir.file("found/Charts_Image1.PNG"), { 'm', 'i', 'n', 'e' });
    Outcome run = RunCli("documents " + dir.file("card.img") + " " + dir.file("found") + " --pictures --force");
    ASSERT_EQ(run.code, 0) << run.output;
    // The pictures are numbered on from 2, and the held name stays as it was.
    EXPECT_EQ(ListFolder(dir.file("found")),
        (std::vector<std::string> { "Charts.doc", "Charts.txt", "Charts_Image1.PNG", "Charts_Image2.PNG",
            "Charts_Image3.PNG", "Letter.doc", "Letter.txt", "index.csv" }));
    EXPECT_EQ(ReadFile(dir.file("found/Charts_Image1.PNG")), (Bytes { 'm', 'i', 'n', 'e' }));
    // Carved as `recover --pictures` carves them: from the signature on, the whole picture.
    auto startsWith = [](const Bytes& saved, const Bytes& picture) {
        // The carved file must begin with the whole picture; it may hold more bytes after it.
        return saved.size() >= picture.size() && std::equal(picture.begin(), picture.end(), saved.begin());
    };
    EXPECT_TRUE(startsWith(ReadFile(dir.file("found/Charts_Image2.PNG")), first));
    EXPECT_TRUE(startsWith(ReadFile(dir.file("found/Charts_Image3.PNG")), second));
    EXPECT_EQ(ReadFile(dir.file("found/Charts.doc")), illustrated);
    const std::string index = ReadText(dir.file("found/index.csv"));
    // With --pictures, the index header ends with a pictures column and CRLF line ends.
    EXPECT_NE(index.find(",pictures\r\n"), std::string::npos) << index;
    // The picture names of one document are joined with "; " in that column.
    EXPECT_NE(index.find(",Charts_Image2.PNG; Charts_Image3.PNG\r\n"), std::string::npos) << index;
    EXPECT_NE(index.find("Letter.txt,Letter.doc,"), std::string::npos) << index;
    EXPECT_NE(run.output.find("rebuilt whole as Charts.doc, at 1024; 2 pictures\n"), std::string::npos) << run.output;
    // No temporary file of this run may be left in the folder.
    for (const std::string& name : ListFolder(dir.file("found")))
        EXPECT_NE(name.rfind(".kessarin-", 0), 0u) << name;

    // The image itself lies in the folder under the first picture's name: it is read, never
    // written, and the pictures take the next numbers.
    std::filesystem::create_directories(dir.file("beside"));
    // The image itself takes the first picture's name inside the output folder.
    WriteFile(dir.file("beside/Charts_Image1.PNG"), medium);
    Outcome beside = RunCli("documents " + dir.file("beside/Charts_Image1.PNG") + " " + dir.file("beside")
        + " --pictures --force");
    ASSERT_EQ(beside.code, 0) << beside.output;
    // The input is read but left byte for byte as it was.
    EXPECT_EQ(ReadFile(dir.file("beside/Charts_Image1.PNG")), medium);
    EXPECT_TRUE(startsWith(ReadFile(dir.file("beside/Charts_Image2.PNG")), first));
    EXPECT_TRUE(startsWith(ReadFile(dir.file("beside/Charts_Image3.PNG")), second));
}

// What `documents --force` does with what the output folder already holds: it adds beside it
// under free names and never replaces or removes anything but a killed run's leftovers.
TEST(DocumentsCommand, ForceAddsUnderFreeNamesAndReplacesNothing)
{
    Stick stick;
    // LinkOut is a symbolic link leading outside the folder, Leftover an unlocked temporary file
    // as a killed run leaves, LiveTemporary one that is locked as a running run holds it.
    enum class Kind { File, Folder, LinkOut, Leftover, LiveTemporary };
    struct Held {
        std::string name;
        Kind kind;
    };
    struct Case {
        const char* what;
        // Written into the folder before the run, in this order.
        std::vector<Held> held; // what the folder holds before the run
        std::string textName; // where the titled document's text goes
        std::string documentName;
        std::string indexName;
        // The names the run may delete; every other held entry must survive unchanged.
        std::vector<std::string> gone; // what the run removes
    } cases[] = {
        { "an empty folder", {}, "Harbour report.txt", "Harbour report.doc", "index.csv", {} },
        { "a text of the same name", { { "Harbour report.txt", Kind::File } }, "Harbour report (2).txt",
            "Harbour report (2).doc", "index.csv", {} },
        { "a folder of the name", { { "Harbour report.doc", Kind::Folder } }, "Harbour report (2).txt",
            "Harbour report (2).doc", "index.csv", {} },
        { "a link out of the folder", { { "Harbour report.txt", Kind::LinkOut } }, "Harbour report (2).txt",
            "Harbour report (2).doc", "index.csv", {} },
        { "an earlier index", { { "index.csv", Kind::File } }, "Harbour report.txt", "Harbour report.doc",
            "index-2.csv", {} },
        { "two earlier indexes", { { "index.csv", Kind::File }, { "index-2.csv", Kind::File } },
            "Harbour report.txt", "Harbour report.doc", "index-3.csv", {} },
        { "a folder named as the index", { { "index.csv", Kind::Folder } }, "Harbour report.txt",
            "Harbour report.doc", "index-2.csv", {} },
        { "a killed run's temporary file", { { ".kessarin-Ab12Cd", Kind::Leftover } }, "Harbour report.txt",
            "Harbour report.doc", "index.csv", { ".kessarin-Ab12Cd" } },
        { "a live run's temporary file", { { ".kessarin-Ef34Gh", Kind::LiveTemporary } }, "Harbour report.txt",
            "Harbour report.doc", "index.csv", {} },
    };
    // Each case gets a fresh folder, so one case's output cannot take another's names.
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.file("stick.img"), stick.bytes);
        WriteFile(dir.file("outside"), { 'o', 'u', 't' });
        const std::string folder = dir.file("found");
        std::filesystem::create_directories(folder);
        std::vector<int> holds;
        for (const Held& held : c.held) {
            const std::string path = folder + "/" + held.name;
            // A folder holds an entry of its own, so a run that replaced or emptied it would be
            // seen.
            if (held.kind == Kind::Folder)
                std::filesystem::create_directories(path + "/inside");
            else if (held.kind == Kind::LinkOut)
                ASSERT_EQ(::symlink(dir.file("outside").c_str(), path.c_str()), 0);
            else
                WriteFile(path, { 'h', 'e', 'l', 'd' });
            // The exclusive lock marks this temporary file as a live run's, which the run must
            // leave alone.
            if (held.kind == Kind::LiveTemporary) {
                holds.push_back(::open(path.c_str(), O_RDWR));
                ASSERT_EQ(::flock(holds.back(), LOCK_EX), 0);
            }
        }
        Outcome run = RunCli("documents " + dir.file("stick.img") + " " + folder + " --force");
        // The locks are held until the run has ended, then released.
        for (int fd : holds)
            ::close(fd);
        ASSERT_EQ(run.code, 0) << c.what << "\n" << run.output;
        EXPECT_EQ(ReadFile(folder + "/" + c.documentName), stick.titled.file) << c.what;
        // The titled document's text holds "harbour report" in lower case, which the title does
        // not, so the text came from the document's body.
        EXPECT_NE(ReadText(folder + "/" + c.textName).find("harbour report"), std::string::npos) << c.what;
        const std::string index = ReadText(folder + "/" + c.indexName);
        EXPECT_NE(index.find(c.textName + "," + c.documentName + ","), std::string::npos) << c.what << "\n" << index;
        // The run's output names the index file it chose.
        EXPECT_NE(run.output.find("index in " + folder + "/" + c.indexName), std::string::npos) << c.what;
        for (const Held& held : c.held) {
            const std::string path = folder + "/" + held.name;
            const bool removed = std::find(c.gone.begin(), c.gone.end(), held.name) != c.gone.end();
            // symlink_status looks at the entry itself, not the link's target, so a deleted link
            // counts as gone.
            EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), !removed) << c.what;
            if (removed)
                continue;
            if (held.kind == Kind::Folder)
                EXPECT_EQ(ListFolder(path), (std::vector<std::string> { "inside" })) << c.what;
            else if (held.kind == Kind::LinkOut)
                EXPECT_TRUE(std::filesystem::is_symlink(path)) << c.what;
            else
                EXPECT_EQ(ReadFile(path), (Bytes { 'h', 'e', 'l', 'd' })) << c.what;
        }
        // The file behind the link keeps its bytes, so nothing was written through the link.
        EXPECT_EQ(ReadFile(dir.file("outside")), (Bytes { 'o', 'u', 't' })) << c.what;
    }
}

TEST(DocumentsCommand, RebuildsAnEncryptedDocumentOnlyWhereItLiesInOneRun)
{
    // Its ciphered sectors cannot guide a reassembly: split, it is saved as text only (its
    // title), never as a .doc of wrong bytes.
    const DiskDocument sealed = MakeEncryptedDiskDocument("Sealed minutes");
    struct Case {
        const char* name;
        bool split;
    } cases[] = { { "in one run", false }, { "split in two with filler between", true } };
    for (const Case& c : cases) {
        TempDir dir;
        Bytes medium = Filler(4096, 21);
        // Split, the document breaks after 4096 bytes; whole, the second part is empty.
        const std::size_t breakAt = c.split ? 4096 : sealed.file.size();
        Place(medium, medium.size(), Bytes(sealed.file.begin(), sealed.file.begin() + static_cast<std::ptrdiff_t>(breakAt)));
        if (c.split)
            Place(medium, medium.size(), Filler(8192, 22));
        Place(medium, medium.size(), Bytes(sealed.file.begin() + static_cast<std::ptrdiff_t>(breakAt), sealed.file.end()));
        Place(medium, medium.size(), Filler(4096, 23));
        WriteFile(dir.file("stick.img"), medium);

        Outcome run = RunCli("documents " + dir.file("stick.img") + " " + dir.file("found"));
        ASSERT_EQ(run.code, 0) << c.name << ": " << run.output;
        const std::vector<std::string> names = ListFolder(dir.file("found"));
        // Split, no .doc of any name may be saved.
        if (c.split) {
            EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) { return name.size() > 4 && name.substr(name.size() - 4) == ".doc"; }),
                0)
                << c.name;
        } else {
            // In one run, the encrypted document is saved byte for byte, named from its summary
            // information title, which is stored unciphered.
            ASSERT_NE(std::find(names.begin(), names.end(), "Sealed minutes.doc"), names.end()) << c.name;
            EXPECT_EQ(ReadFile(dir.file("found/Sealed minutes.doc")), sealed.file) << c.name;
        }
    }
}
