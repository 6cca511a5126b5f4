/*
 * Tests RescueMap, a list of status blocks covering a source's bytes, and its text form, the
 * mapfile of GNU ddrescue, together with SaveMapFile and LoadMapFile. Compact prints blocks as
 * position, status character and size, so "0+512 512?3584" is 512 finished bytes followed by 3584
 * untried ones. The tests mark ranges and check splitting and merging, lookups and totals, writing
 * and parsing the text including hand-edited forms, refusing malformed text, saving over a
 * symbolic link, and exchange with ddrescue's tools when they are installed. They end with a
 * rescue resumed from a map ddrescue wrote.
 */
#include "copier/RescueMap.h"
#include "copier/MapFile.h"
#include "platform/Errors.h"
#include "tests/copier/FakeDisk.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kessarin;

namespace {

// The blocks in a compact form: "0+512 512-512 1024?3072".
std::string Compact(const RescueMap& map)
{
    // Uses single spaces between blocks; casting a status to char gives its mapfile character, so
    // an empty map gives "".
    std::string text;
    for (const MapBlock& block : map.Blocks()) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(block.pos) + static_cast<char>(block.status) + std::to_string(block.size);
    }
    return text;
}

// Asks the shell through command -v; the name goes into the command unquoted.
bool HaveProgram(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Collects everything the command writes to stdout until end of file; the exit status is ignored,
// and a failed popen gives an empty string.
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

} // namespace

// Marks are applied in turn to one 4096-byte map, and the whole block list is compared after each.
TEST(RescueMap, MarkingSplitsBlocksAndMergesEqualNeighbours)
{
    struct Mark {
        std::uint64_t pos;
        std::uint64_t size;
        BlockStatus status;
        std::string after;
    };
    // Third mark: finishing 512-1024 between two finished neighbours merges 0-1024 into one block.
    // Later, 3584+10000 is cut to the 512 bytes left, a mark at 4096 or of size 0 changes nothing,
    // and marking everything untried leaves one block.
    const Mark marks[] = {
        { 0, 512, BlockStatus::Finished, "0+512 512?3584" },
        { 1024, 512, BlockStatus::BadSector, "0+512 512?512 1024-512 1536?2560" },
        { 512, 512, BlockStatus::Finished, "0+1024 1024-512 1536?2560" },
        { 1536, 2560, BlockStatus::Finished, "0+1024 1024-512 1536+2560" },
        { 1024, 512, BlockStatus::Finished, "0+4096" },
        { 3584, 10000, BlockStatus::NonScraped, "0+3584 3584/512" }, // clipped to the extent
        { 4096, 512, BlockStatus::BadSector, "0+3584 3584/512" }, // past the end: nothing
        { 100, 0, BlockStatus::BadSector, "0+3584 3584/512" },
        { 0, 4096, BlockStatus::NonTried, "0?4096" },
    };
    RescueMap map(4096);
    for (const Mark& mark : marks) {
        map.Mark(mark.pos, mark.size, mark.status);
        EXPECT_EQ(Compact(map), mark.after) << mark.pos << " " << static_cast<char>(mark.status);
    }
    // Growing to 5000 adds 904 untried bytes, which merge with the untried block already there.
    map.Extend(5000);
    EXPECT_EQ(Compact(map), "0?5000");
    EXPECT_EQ(Compact(RescueMap(0)), "");
}

// The map is 8192 bytes, with bad 1024-1536 and 4096-5120 and finished 6144-6656.
TEST(RescueMap, FindsBlocksAndCountsAreas)
{
    RescueMap map(8192);
    map.Mark(1024, 512, BlockStatus::BadSector);
    map.Mark(4096, 1024, BlockStatus::BadSector);
    map.Mark(6144, 512, BlockStatus::Finished);
    // FindFrom gives the block holding the position or the next one of that status; FindBefore
    // gives the last one starting strictly before it, so 4096 finds 1024 and 1024 finds none.
    EXPECT_EQ(map.FindFrom(0, BlockStatus::BadSector)->pos, 1024u);
    EXPECT_EQ(map.FindFrom(1300, BlockStatus::BadSector)->pos, 1024u) << "the block holding the position";
    EXPECT_EQ(map.FindFrom(1536, BlockStatus::BadSector)->pos, 4096u);
    EXPECT_EQ(map.FindFrom(5120, BlockStatus::BadSector), nullptr);
    EXPECT_EQ(map.FindBefore(4097, BlockStatus::BadSector)->pos, 4096u);
    EXPECT_EQ(map.FindBefore(4096, BlockStatus::BadSector)->pos, 1024u);
    EXPECT_EQ(map.FindBefore(1024, BlockStatus::BadSector), nullptr);
    EXPECT_EQ(map.CountOf(BlockStatus::BadSector), 2u);
    EXPECT_EQ(map.Total(BlockStatus::BadSector), 1536u);
    // Untried is what is left: 8192 - 1536 bad - 512 finished = 6144.
    EXPECT_EQ(map.Total(BlockStatus::NonTried), 8192u - 1536 - 512);
    EXPECT_EQ(map.StatusAt(6200), BlockStatus::Finished);
}

TEST(RescueMap, WritesAndReadsDdrescuesMapfileForm)
{
    // Sized so the blocks end at 0x120000 + 0x48000, matching the last line of the expected text.
    RescueMap map(0x120000 + 0x48000);
    map.Mark(0, 0x117000, BlockStatus::Finished);
    map.Mark(0x117000, 0x200, BlockStatus::BadSector);
    map.Mark(0x117200, 0x1000, BlockStatus::NonScraped);
    map.Mark(0x118200, 0x7E00, BlockStatus::NonTrimmed);
    map.currentPos = 0x120000;
    map.phase = RescuePhase::Copying;
    map.pass = 1;
    // The example of ddrescue's manual, less its heading comments.
    const std::string expected = "# Mapfile. Created by test\n"
                                 "# current_pos  current_status  current_pass\n"
                                 "0x00120000     ?               1\n"
                                 "#      pos        size  status\n"
                                 "0x00000000  0x00117000  +\n"
                                 "0x00117000  0x00000200  -\n"
                                 "0x00117200  0x00001000  /\n"
                                 "0x00118200  0x00007E00  *\n"
                                 "0x00120000  0x00048000  ?\n";
    // The given comment lines come first after "# ", then the status line and the blocks in
    // fixed-width hexadecimal columns.
    EXPECT_EQ(map.ToText({ "Mapfile. Created by test" }), expected);

    Result<RescueMap> read = RescueMap::Parse(expected);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(Compact(read.value()), Compact(map));
    EXPECT_EQ(read->currentPos, 0x120000u);
    EXPECT_EQ(read->phase, RescuePhase::Copying);
    EXPECT_EQ(read->Size(), map.Size());

    // Decimal and octal numbers, comments after blanks, the old status line without a pass,
    // CR LF line ends and equal neighbours, which merge.
    Result<RescueMap> edited = RescueMap::Parse("# edited by hand\r\n"
                                                "1024 - # retrying\r\n"
                                                "0 01000 + # octal 512\n"
                                                "512 512 +\n"
                                                "0x400 0x200 -\n");
    ASSERT_TRUE(edited) << edited.error().message;
    // "1024 -" is the status line without a pass, so the pass is 1 and "-" means Retrying. 01000
    // is octal for 512, 0x400 is 1024, and the two finished blocks at 0 and 512 merge.
    EXPECT_EQ(Compact(edited.value()), "0+1024 1024-512");
    EXPECT_EQ(edited->phase, RescuePhase::Retrying);
    EXPECT_EQ(edited->pass, 1);
}

TEST(RescueMap, RefusesWhatIsNoMap)
{
    // Every text must fail to parse: blocks must start at 0 and follow each other without gaps,
    // the second full-size block would run past the largest position, and passes count from 1.
    const char* broken[] = {
        "", // no status line
        "# only comments\n",
        "0 ? 1\n0 512 +\n1024 512 +\n", // a gap
        "0 ? 1\n512 512 +\n", // not from 0
        "0 ? 1\n0 512 x\n", // unknown status
        "0 ? 1\n0 512\n", // a field missing
        "0 ? 1\n0 -5 +\n",
        "0 ? 1\n0 0xFFFFFFFFFFFFFFFF +\n1 0xFFFFFFFFFFFFFFFF +\n", // past the largest position
        "0 ? 1\n0 99999999999999999999999 +\n", // a number too large
        "0 Q 1\n", // unknown phase
        "0 ? 0\n", // passes count from 1
        "zero ? 1\n",
    };
    for (const char* text : broken)
        EXPECT_FALSE(RescueMap::Parse(text)) << text;
}

// Saving and loading must round-trip. The path is then replaced by a link to another file, and
// saving must put a regular file at the path, leave the link's target as it was, and add no other
// file to the folder.
TEST(RescueMap, SavesWholeAndReplacesALinkInsteadOfWritingThroughIt)
{
    fixtures::TempDir dir;
    RescueMap map(4096);
    map.Mark(0, 1024, BlockStatus::Finished);
    std::string path = dir.file("image.map");
    SaveMapFile(path, map, { "first" });
    Result<RescueMap> read = LoadMapFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(Compact(read.value()), "0+1024 1024?3072");

    std::string target = dir.file("elsewhere.txt");
    fixtures::WriteFile(target, { 'k', 'e', 'e', 'p' });
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    SaveMapFile(path, map, {});
    EXPECT_EQ(fixtures::ReadFile(target), (std::vector<std::uint8_t> { 'k', 'e', 'e', 'p' }));
    struct stat info { };
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(fixtures::ListFolder(dir.path()), (std::vector<std::string> { "elsewhere.txt", "image.map" }))
        << "no partial file left";

    // A missing path or a folder makes LoadMapFile throw.
    EXPECT_THROW(LoadMapFile(dir.file("missing.map")), KessarinError);
    EXPECT_THROW(LoadMapFile(dir.path()), KessarinError);
}

// Skipped unless both ddrescuelog and ddrescue are found.
TEST(RescueMap, DdrescuesToolsReadOurMapsAndWeReadTheirs)
{
    if (!HaveProgram("ddrescuelog") || !HaveProgram("ddrescue"))
        GTEST_SKIP() << "GNU ddrescue is not installed";
    fixtures::TempDir dir;
    RescueMap map(1 << 20);
    map.Mark(0, 1 << 20, BlockStatus::Finished);
    map.Mark(4096, 1024, BlockStatus::BadSector);
    map.Mark(65536, 512, BlockStatus::BadSector);
    map.Mark(70000, 5000, BlockStatus::NonScraped);
    map.phase = RescuePhase::Scraping;
    // Bad 4096+1024 covers sectors 8 and 9 and 65536+512 is sector 128, which ddrescuelog must
    // list; its totals must show 1536 bad bytes in 2 areas.
    SaveMapFile(dir.file("ours.map"), map, { "Mapfile. Created by test" });

    // The bad sectors, as sector numbers, one a line.
    EXPECT_EQ(Output("ddrescuelog -b512 -l- " + dir.file("ours.map") + " 2>&1"), "8\n9\n128\n");
    // Its status report adds up our blocks.
    std::string status = Output("ddrescuelog -t " + dir.file("ours.map") + " 2>&1");
    EXPECT_NE(status.find("bad-sector:     1536 B,  in      2 area(s)"), std::string::npos) << status;
    EXPECT_NE(status.find("non-scraped:     5000 B,  in      1 area(s)"), std::string::npos) << status;

    // A map written by ddrescue itself.
    std::vector<std::uint8_t> data(300000, 7);
    fixtures::WriteFile(dir.file("source"), data);
    // ddrescue copies a 300000-byte file of 7s that reads without error, so its map must load as
    // one finished block in the finished phase.
    ASSERT_EQ(std::system(("ddrescue -q " + dir.file("source") + " " + dir.file("copy") + " "
                  + dir.file("theirs.map") + " >/dev/null 2>&1")
                              .c_str()),
        0);
    Result<RescueMap> theirs = LoadMapFile(dir.file("theirs.map"));
    ASSERT_TRUE(theirs) << theirs.error().message;
    EXPECT_EQ(Compact(theirs.value()), "0+300000");
    EXPECT_EQ(theirs->phase, RescuePhase::Finished);
}

TEST(RescueMap, ReadsAMapWrittenByDdrescueAndGoesOnFromIt)
{
    // Written by GNU ddrescue 1.27 (-c32 -N -s 100000, then -c32 -n -s 49152) from a 128 KiB file
    // whose reads failed whole over 8192-8704, 40960-45056 and 70000-70100: every status is in it.
    const std::string path = std::string(KESSARIN_SOURCE_DIR) + "/tests/copier/ddrescue-1.27.map";
    // Read from the source tree through KESSARIN_SOURCE_DIR; the result must survive a ToText and
    // Parse round trip unchanged.
    Result<RescueMap> theirs = LoadMapFile(path);
    ASSERT_TRUE(theirs) << theirs.error().message;
    EXPECT_EQ(Compact(theirs.value()),
        "0+8192 8192-512 8704+32256 40960-512 41472/3072 44544-512 45056+20480 65536*16384 81920+18080 "
        "100000?31072");
    EXPECT_EQ(theirs->Size(), 131072u);
    EXPECT_EQ(theirs->phase, RescuePhase::Finished);
    EXPECT_EQ(theirs->currentPos, 0xB000u);
    Result<RescueMap> again = RescueMap::Parse(theirs->ToText());
    ASSERT_TRUE(again);
    EXPECT_EQ(Compact(again.value()), Compact(theirs.value()));

    // Our rescue goes on from it over the same failing file, reading only what it left to do,
    // and leaves bad only the sectors no read can give.
    std::vector<std::uint8_t> bytes(131072);
    // Values run from 1 to 253 and are never 0, so zeros in the image stand out.
    for (std::size_t at = 0; at < bytes.size(); ++at)
        bytes[at] = static_cast<std::uint8_t>(at % 253 + 1);
    // Whole-request failures spoil each touched 512-byte sector: 70000-70100 becomes 69632-70144,
    // since 70000 / 512 rounds down to sector 136.
    fixtures::FakeDisk disk(
        bytes, { { 8192, 512 }, { 40960, 4096 }, { 70000, 100 } }, fixtures::Failing::WholeRequest);
    fixtures::MemoryImage image;
    RescueMap map = theirs.value();
    RescueSettings settings;
    settings.retryPasses = 1;
    ASSERT_EQ(Rescue(disk, image, map, settings).Run(), RescueOutcome::Finished);
    // The 40960 stretch ends as one bad 4096-byte block, the untried tail and the non-trimmed
    // 65536 area finish except for 69632-512, and the rest keeps ddrescue's marks.
    EXPECT_EQ(Compact(map), "0+8192 8192-512 8704+32256 40960-4096 45056+24576 69632-512 70144+60928");
    // Each read of our rescue must fall where ddrescue's map had not finished.
    for (const fixtures::DiskRead& read : disk.reads)
        EXPECT_NE(theirs->StatusAt(read.offset), BlockStatus::Finished) << "read at " << read.offset;
    // From 65536 on, every byte our run newly finished must equal the source in the image.
    for (std::size_t at = 65536; at < bytes.size(); ++at) {
        if (map.StatusAt(at) == BlockStatus::Finished && theirs->StatusAt(at) != BlockStatus::Finished) {
            ASSERT_EQ(image.content[at], bytes[at]) << at;
        }
    }
}
