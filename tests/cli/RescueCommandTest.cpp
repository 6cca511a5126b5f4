// The rescue and pictures commands as a user runs them, on files that fail like a failing disk.
#include "copier/MapFile.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

using Bytes = std::vector<std::uint8_t>;

using Outcome = ShellOutcome;

// `limit` turns a hang (a FIFO waited on) into a failure, or cuts a run short on purpose.
Outcome RunCli(const std::string& arguments, const std::string& environment = "",
    const std::string& limit = "timeout 60")
{
    // The line is built as the environment assignments (or a "cd folder &&" prefix), then the
    // limit command, then the program and its arguments. Arguments reach the shell as written, so
    // a case that needs an empty name quotes it itself.
    return Shell(environment + " " + limit + " " + std::string(KESSARIN_CLI) + " " + arguments);
}

bool HaveProgram(const std::string& name)
{
    // command -v exits 0 only when the name resolves, and system passes that status back.
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes Pattern(std::size_t size)
{
    // Each byte lies in 1 to 251 and is never zero, so a zeroed range always differs from source
    // data. The i / 511 term shifts the sequence every 511 bytes. Example: index 512 gives (3584 +
    // 1) % 251 + 1 = 72.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 511) % 251 + 1);
    return bytes;
}

// The fault shim of the shared tools, built once for these tests in a folder that goes at exit;
// empty when it cannot be built.
std::string FaultShim()
{
    // The folder is static, so it outlives every test and is removed at exit. The lambda runs only
    // once, so gcc is invoked at most once per process, and an empty result stays empty for every
    // later call.
    static TempDir folder;
    static const std::string shim = [] {
        std::filesystem::path source
            = std::filesystem::path(KESSARIN_SOURCE_DIR) / ".." / "shared" / "tools" / "badsectors.c";
        // Without the tool's source file or gcc, the result is empty and the tests that need it
        // skip.
        if (!std::filesystem::exists(source) || !HaveProgram("gcc"))
            return std::string();
        std::string built = folder.file("badsectors.so");
        std::string command = "gcc -shared -fPIC -O2 -o " + built + " " + source.string() + " -ldl";
        // A failed build also gives an empty name rather than a path to a missing library.
        return Shell(command).code == 0 ? built : std::string();
    }();
    return shim;
}

// The process is alive (not gone, nor a zombie no one has reaped yet).
bool Running(const std::string& pid)
{
    // Reads /proc/<pid>/stat. The state letter follows the last ") ", because the command name in
    // parentheses may itself contain one. A process that is gone leaves the text empty, so the
    // search fails and the result is false.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t state = text.rfind(") ");
    // 'Z' marks a zombie, which has exited and only waits to be reaped.
    return state != std::string::npos && state + 2 < text.size() && text[state + 2] != 'Z';
}

// A half-open byte range: from is included, to is not.
struct Range {
    std::uint64_t from;
    std::uint64_t to; // past the end
};

// Builds the environment prefix for the shim. The ranges are joined as "from-to" with commas, so
// {0, 2048} and {4096, 4608} become "0-2048,4096-4608". The delay slows each failing read, as the
// slow-read tests rely on.
std::string Faults(const std::string& file, const std::vector<Range>& ranges, int delayMs)
{
    std::string list;
    for (const Range& range : ranges)
        list += (list.empty() ? "" : ",") + std::to_string(range.from) + "-" + std::to_string(range.to);
    return "LD_PRELOAD=" + FaultShim() + " FAULT_FILE=" + file + " FAULT_RANGES=" + list
        + " FAULT_DELAY_MS=" + std::to_string(delayMs);
}

// The image a run should produce: the source with every bad range zero-filled.
Bytes Zeroed(Bytes bytes, const std::vector<Range>& ranges)
{
    for (const Range& range : ranges)
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(range.from),
            bytes.begin() + static_cast<std::ptrdiff_t>(range.to), 0);
    return bytes;
}

// 3 MiB plus ten sectors is 3150848 bytes. This is not a multiple of 256 KiB, so the last read is
// short and the last bad area ends exactly at the end of the file.
const std::size_t kSourceSize = 3 * 1024 * 1024 + 512 * 10;
// Bad areas at the start, across the boundary of the first 256 KiB read, and at the end.
const std::vector<Range> kBadAreas = {
    { 0, 4 * 512 },
    { 256 * 1024 - 3 * 512, 256 * 1024 + 5 * 512 },
    { 1500 * 1024, 1500 * 1024 + 512 },
    { kSourceSize - 6 * 512, kSourceSize },
};

} // namespace

TEST(RescueCommand, RefusesWhatItMustNotReadOrReplace)
{
    TempDir dir;
    WriteFile(dir.file("disk.img"), Pattern(10000));
    WriteFile(dir.file("old.img"), Pattern(100));
    // A small map beside an image, new.img, that does not exist.
    WriteFile(dir.file("orphan.map"), { '0', ' ', '?', ' ', '1', '\n' });
    WriteFile(dir.file("junk.map"), { 'h', 'e', 'l', 'l', 'o' });
    // An empty image paired with junk.map, whose text is not a map.
    WriteFile(dir.file("mapped.img"), {});
    // link.img points at old.img; the --force check at the end relies on this.
    ASSERT_EQ(::symlink(dir.file("old.img").c_str(), dir.file("link.img").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    const std::string source = dir.file("disk.img");
    const std::string longName(256, 'n');
    // The image name itself fits, but adding ".map" makes 257 characters. longName (256) is
    // refused as the image name itself.
    const std::string nearlyLongName(253, 'n'); // its map's name, with ".map", is too long

    // Exit codes in the table: 2 for bad arguments, 3 for a source it will not read, and 4 for an
    // image or map it will not write.
    struct Case {
        std::string arguments;
        int code;
        std::string says;
        std::string in = {}; // the folder to run in, when not the test's own
    } cases[] = {
        { "rescue " + source, 2, "needs a SOURCE, an IMAGE" },
        { "rescue " + source + " a b c", 2, "needs a SOURCE, an IMAGE" },
        { "rescue " + source + " " + dir.file("x") + " --retries -1", 2, "--retries takes" },
        { "rescue " + source + " " + dir.file("x") + " --retries lots", 2, "--retries takes" },
        { "rescue " + source + " " + dir.file("x") + " --frobnicate", 2, "unknown option" },
        { "rescue " + dir.file("missing") + " " + dir.file("x"), 3, "No such file" },
        { "rescue " + dir.path() + " " + dir.file("x"), 3, "is a folder" },
        { "rescue " + dir.file("fifo") + " " + dir.file("x"), 3, "is a FIFO" },
        { "rescue /dev/zero " + dir.file("x"), 3, "is a character device" },
        { "rescue " + source + " " + dir.path(), 4, "is a folder" },
        { "rescue " + source + " " + dir.file("fifo"), 4, "is not a regular file" },
        { "rescue " + source + " /dev/null", 4, "is not a regular file" },
        { "rescue " + source + " " + dir.file("x") + " /dev/null", 4, "is not a regular file" },
        { "rescue " + source + " " + source, 4, "is the file being read" },
        { "rescue " + source + " " + dir.file("x") + " " + dir.file("x"), 4, "must not be the image" },
        // One name by two spellings, before either exists.
        { "rescue " + source + " img ./img", 4, "must not be the image", dir.path() },
        { "rescue " + source + " img " + dir.file("img"), 4, "must not be the image", dir.path() },
        { "rescue " + source + " " + dir.file("x") + " " + dir.file("sub/../x"), 4, "must not be the image" },
        { "rescue " + source + " " + dir.file("sub/x") + " " + dir.path() + "//sub/./x", 4,
            "must not be the image" },
        // The map's lock file is neither the image nor the source.
        { "rescue " + source + " " + dir.file("x.map.lock") + " " + dir.file("x.map"), 4, "lock file" },
        // Empty names are named as empty; no message offers an option rescue does not take.
        { "rescue '' " + dir.file("x"), 3, "the SOURCE name is empty" },
        { "rescue " + source + " ''", 4, "the IMAGE name is empty" },
        { "rescue " + source + " " + dir.file("x") + " ''", 4, "the MAP name is empty" },
        { "rescue " + source + " " + dir.file(longName), 4,
            "too long for its folder; choose a shorter IMAGE" },
        { "rescue " + source + " " + dir.file(nearlyLongName), 4, "choose a shorter IMAGE, or name a MAP" },
        { "rescue " + source + " " + dir.file("old.img"), 4, "exists without its map" },
        { "rescue " + source + " " + dir.file("link.img"), 4, "is a link" },
        { "rescue " + source + " " + dir.file("new.img") + " " + dir.file("orphan.map"), 4, "does not" },
        { "rescue " + source + " " + dir.file("mapped.img") + " " + dir.file("junk.map"), 4,
            "is not a rescue map" },
    };
    for (const Case& c : cases) {
        // A case with its own folder passes "cd folder &&" as the environment, so relative names
        // such as img and ./img resolve inside dir.
        Outcome outcome = RunCli(c.arguments, c.in.empty() ? "" : "cd " + c.in + " &&");
        EXPECT_EQ(outcome.code, c.code) << c.arguments << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << c.arguments << "\n" << outcome.output;
        // " -o" belongs to recover, not rescue, so no rescue message may suggest it.
        EXPECT_EQ(outcome.output.find(" -o"), std::string::npos) << c.arguments << "\n" << outcome.output;
    }
    EXPECT_EQ(ReadFile(dir.file("old.img")), Pattern(100)) << "nothing replaced without --force";
    // After every case the folder holds exactly what the test made at the start, so no refused run
    // created an image, a map or a lock file.
    EXPECT_EQ(ListFolder(dir.path()),
        (std::vector<std::string> {
            "disk.img", "fifo", "junk.map", "link.img", "mapped.img", "old.img", "orphan.map", "sub" }))
        << "nothing made, no lock file left";

    // With --force the link is replaced by a new image, and the file it named is left alone.
    Outcome forced = RunCli("rescue " + source + " " + dir.file("link.img") + " --force --quiet");
    // The forced run replaces the link itself: link.img now holds the whole 10000-byte source as
    // its own file, and old.img keeps its 100 bytes.
    EXPECT_EQ(forced.code, 0) << forced.output;
    EXPECT_EQ(ReadFile(dir.file("old.img")), Pattern(100));
    EXPECT_EQ(ReadFile(dir.file("link.img")), Pattern(10000));
}

TEST(RescueCommand, RescuesAFailingFileAndResumesAfterAStopOrACrash)
{
    if (FaultShim().empty())
        GTEST_SKIP() << "the fault shim (../shared/tools/badsectors.c) or gcc is missing";
    TempDir dir;
    std::string source = dir.file("failing.img");
    WriteFile(source, Pattern(kSourceSize));
    // The bytes every rescued image here must equal.
    const Bytes expected = Zeroed(Pattern(kSourceSize), kBadAreas);

    Outcome whole = RunCli(
        "rescue " + source + " " + dir.file("whole.img") + " --retries 1", Faults(source, kBadAreas, 0));
    ASSERT_EQ(whole.code, 0) << whole.output;
    EXPECT_TRUE(ReadFile(dir.file("whole.img")) == expected);
    // Four areas, one for each entry of kBadAreas.
    EXPECT_NE(whole.output.find("unreadable bytes in 4 bad areas"), std::string::npos) << whole.output;
    Result<RescueMap> map = LoadMapFile(dir.file("whole.img.map"));
    ASSERT_TRUE(map);
    // 2048 + 4096 + 512 + 3072 = 9728 bad bytes, the sum of the four areas.
    EXPECT_EQ(map->Total(BlockStatus::BadSector), 4u * 512 + 8 * 512 + 512 + 6 * 512);
    EXPECT_EQ(map->phase, RescuePhase::Finished);
    // When ddrescuelog is installed it reads our map. With 512-byte blocks, the first lines it
    // prints are blocks 0 to 3, which make up the first bad area.
    if (HaveProgram("ddrescuelog")) {
        Outcome listed = Shell("ddrescuelog -b512 -l- " + dir.file("whole.img.map"));
        EXPECT_EQ(listed.output.substr(0, 8), "0\n1\n2\n3\n") << listed.output;
    }

    // Slow failing reads: the first run is stopped with Ctrl-C, the second killed as by a crash,
    // the third goes on to the end; the image comes out the same.
    std::string image = dir.file("resumed.img");
    // Each failing read waits 150 ms, so the first two runs are still in progress when their time
    // limits strike.
    std::string faults = Faults(source, kBadAreas, 150);
    // After half a second timeout sends SIGINT, and --preserve-status passes on the program's own
    // status, which must be 5.
    Outcome stopped = RunCli("rescue " + source + " " + image + " --retries 1 --quiet", faults,
        "timeout --preserve-status -s INT 0.5");
    EXPECT_EQ(stopped.code, 5) << stopped.output;
    EXPECT_NE(stopped.output.find("run the same command again"), std::string::npos) << stopped.output;
    // timeout sends KILL without --preserve-status, so the status is 128 + 9 = 137 and the run
    // gets no chance to tidy up.
    Outcome killed
        = RunCli("rescue " + source + " " + image + " --retries 1 --quiet", faults, "timeout -s KILL 0.8");
    EXPECT_EQ(killed.code, 137) << killed.output;
    // The third run has no delay. "going on from" shows it resumed from the map the earlier runs
    // left, not from the start.
    Outcome finished
        = RunCli("rescue " + source + " " + image + " --retries 1", Faults(source, kBadAreas, 0));
    ASSERT_EQ(finished.code, 0) << finished.output;
    EXPECT_NE(finished.output.find("going on from"), std::string::npos) << finished.output;
    EXPECT_TRUE(ReadFile(image) == expected);
    EXPECT_FALSE(std::filesystem::exists(image + ".map.lock"))
        << "the killed run's lock file taken over and removed";

    // GNU ddrescue rescues the same bytes and can go on from our map.
    if (HaveProgram("ddrescue")) {
        // ddrescue reads the same source through the same shim into its own image and map.
        Outcome theirs = Shell(Faults(source, kBadAreas, 0) + " ddrescue -q " + source + " "
            + dir.file("theirs.img") + " " + dir.file("theirs.map"));
        ASSERT_EQ(theirs.code, 0) << theirs.output;
        std::filesystem::resize_file(dir.file("theirs.img"), kSourceSize); // it does not write a bad end
        EXPECT_TRUE(ReadFile(dir.file("theirs.img")) == expected);
        // Running ddrescue on our image and map exits 0, so it accepts the map our runs wrote.
        Outcome onOurs = Shell(Faults(source, kBadAreas, 0) + " ddrescue -q " + source + " " + image + " "
            + dir.file("resumed.img.map"));
        EXPECT_EQ(onOurs.code, 0) << onOurs.output;
    }
}

TEST(RescueCommand, ACopyOfAFailingFileReadsEachBadBlockThreeTimesWithTheLogLines)
{
    if (FaultShim().empty())
        GTEST_SKIP() << "the fault shim (../shared/tools/badsectors.c) or gcc is missing";
    TempDir dir;
    std::string source = dir.file("failing.doc");
    WriteFile(source, Pattern(kSourceSize));
    Outcome copied
        = RunCli("copy " + source + " " + dir.file("copy.doc") + " --verbose", Faults(source, kBadAreas, 0));
    ASSERT_EQ(copied.code, 0) << copied.output;
    EXPECT_TRUE(ReadFile(dir.file("copy.doc")) == Zeroed(Pattern(kSourceSize), kBadAreas));
    // The block the run read failed on is read twice more, with the lines for each re-read.
    const std::string at = std::to_string(256 * 1024 - 3 * 512);
    // at is 262144 - 1536 = 260608, the first byte of the second bad area. That area starts inside
    // the first 256 KiB read, so this is the block on which that read failed.
    const std::string lines = "Read Fail [1] at :" + at + "  Try again... \nRead Fail [2] at :" + at
        + "  Try again... \nRead Fail at:" + at + " Auto Fill 512 Bytes.\n";
    EXPECT_NE(copied.output.find(lines), std::string::npos) << copied.output;
}

TEST(RescueCommand, TakesAMapOnlyWhenItBelongsToTheSourceAndTheImage)
{
    TempDir dir;
    WriteFile(dir.file("a.src"), Pattern(10000));
    WriteFile(dir.file("larger.src"), Pattern(20000));
    WriteFile(dir.file("smaller.src"), Pattern(5000));
    // The first rescue of the 10000-byte a.src leaves a.img and a.img.map, which covers 10000
    // bytes.
    Outcome first = RunCli("rescue " + dir.file("a.src") + " " + dir.file("a.img") + " --quiet");
    ASSERT_EQ(first.code, 0) << first.output;
    // A map that calls every byte rescued, beside an image that holds none of them.
    WriteFile(dir.file("empty.img"), {});
    // empty.img and short.img each get a copy of that map, so every map in the cases starts equal
    // to mapBefore.
    std::filesystem::copy_file(dir.file("a.img.map"), dir.file("empty.img.map"));
    WriteFile(dir.file("short.img"), Pattern(6000));
    std::filesystem::copy_file(dir.file("a.img.map"), dir.file("short.img.map"));
    const Bytes mapBefore = ReadFile(dir.file("a.img.map"));

    struct Case {
        std::string source;
        std::string image;
        std::string says;
    } cases[] = {
        { "larger.src", "a.img", "describes 10000 bytes, but " + dir.file("larger.src") + " has 20000" },
        { "smaller.src", "a.img", "describes 10000 bytes, but " + dir.file("smaller.src") + " has 5000" },
        { "a.src", "empty.img",
            "calls bytes up to 10000 rescued, but " + dir.file("empty.img") + " holds only 0" },
        { "a.src", "short.img", "holds only 6000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " into " + c.image);
        const Bytes imageBefore = ReadFile(dir.file(c.image));
        // Without --force each mismatch is refused with code 4, and the image and map must stay
        // exactly as they were.
        Outcome refused = RunCli("rescue " + dir.file(c.source) + " " + dir.file(c.image));
        EXPECT_EQ(refused.code, 4) << refused.output;
        EXPECT_NE(refused.output.find(c.says), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find("use --force to start over"), std::string::npos) << refused.output;
        EXPECT_EQ(ReadFile(dir.file(c.image)), imageBefore);
        EXPECT_EQ(ReadFile(dir.file(c.image + ".map")), mapBefore);

        // --force does what the message says: a new image and map of this source.
        Outcome forced
            = RunCli("rescue " + dir.file(c.source) + " " + dir.file(c.image) + " --force --quiet");
        ASSERT_EQ(forced.code, 0) << forced.output;
        EXPECT_EQ(ReadFile(dir.file(c.image)), ReadFile(dir.file(c.source)));
        Result<RescueMap> map = LoadMapFile(dir.file(c.image + ".map"));
        ASSERT_TRUE(map);
        EXPECT_EQ(map->Size(), ReadFile(dir.file(c.source)).size());
        // The image and map are restored, because a.img serves two cases and the second must meet
        // the original map again.
        WriteFile(dir.file(c.image), imageBefore);
        WriteFile(dir.file(c.image + ".map"), mapBefore);
    }
}

// What a run killed at any moment leaves beside its image: the same command goes on from it,
// and a temporary file of the killed run goes.
TEST(RescueCommand, GoesOnFromWhatARunKilledAtAnyMomentLeft)
{
    const Bytes source = Pattern(10000);
    // An empty lock file, as a run killed at any moment leaves behind.
    auto lockFile = [](const TempDir& dir) { WriteFile(dir.file("k.img.map.lock"), {}); };
    // A fresh map for 10000 bytes, saved with a header line.
    auto newMap = [](const TempDir& dir) {
        SaveMapFile(dir.file("k.img.map"), RescueMap(10000), { "Mapfile. Created by kessarin-cli 2.20" });
    };
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> leave;
    } cases[] = {
        { "killed before its map", lockFile },
        { "killed after its map, before its image",
            [&](const TempDir& dir) {
                lockFile(dir);
                newMap(dir);
            } },
        { "killed while it saved its map",
            [&](const TempDir& dir) {
                lockFile(dir);
                newMap(dir);
                // 4096 zero bytes as a partial image, plus a temporary file in the folder as left
                // by a run killed mid-save.
                WriteFile(dir.file("k.img"), Bytes(4096, 0));
                WriteFile(dir.file(".kessarin-Killed"), { 'm', 'a', 'p' });
            } },
    };
    // Each case starts in a new folder. It must end with the whole source rescued and only the
    // source, image and map left, so the lock file and the temporary file are gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("disk.src"), source);
        c.leave(dir);
        Outcome again = RunCli("rescue " + dir.file("disk.src") + " " + dir.file("k.img") + " --quiet");
        EXPECT_EQ(again.code, 0) << again.output;
        EXPECT_TRUE(ReadFile(dir.file("k.img")) == source);
        EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string> { "disk.src", "k.img", "k.img.map" }));
    }
}

TEST(RescueCommand, RetriesOnAFinishedMapReadTheBadSectorsAgain)
{
    if (FaultShim().empty())
        GTEST_SKIP() << "the fault shim (../shared/tools/badsectors.c) or gcc is missing";
    TempDir dir;
    std::string source = dir.file("failing.img");
    WriteFile(source, Pattern(64 * 1024));
    // The shim prefix without ranges, so each run below can pick its own kind of fault.
    const std::string shim = "LD_PRELOAD=" + FaultShim() + " FAULT_FILE=" + source;
    const std::string rescue = "rescue " + source + " " + dir.file("out.img") + " --quiet --retries ";
    // The map is loaded fresh each time it is asked for, so every check sees the latest run's
    // counts.
    auto badBytes = [&] { return LoadMapFile(dir.file("out.img.map"))->Total(BlockStatus::BadSector); };

    // 20480 to 21504 is 1024 bytes, two sectors, marked bad with no retries.
    ASSERT_EQ(RunCli(rescue + "0", shim + " FAULT_RANGES=20480-21504").code, 0);
    ASSERT_EQ(badBytes(), 1024u);
    // The sectors now fail only on the first read of a run: no retries read nothing; two retry
    // passes read them twice more, like ddrescue -r2 on the same map, and the second gets them.
    const std::string once = shim + " FAULT_ONCE_RANGES=20480-21504";
    // A run with no retries on a finished map reads nothing again, so the count stays at 1024.
    EXPECT_EQ(RunCli(rescue + "0", once).code, 0);
    EXPECT_EQ(badBytes(), 1024u);
    Outcome retried = RunCli(rescue + "2", once);
    EXPECT_EQ(retried.code, 0) << retried.output;
    EXPECT_EQ(badBytes(), 0u);
    EXPECT_TRUE(ReadFile(dir.file("out.img")) == Pattern(64 * 1024));
}

TEST(RescueCommand, OneBadSectorCostsNoOtherOnADiskThatFailsWholeRequests)
{
    if (FaultShim().empty())
        GTEST_SKIP() << "the fault shim (../shared/tools/badsectors.c) or gcc is missing";
    TempDir dir;
    std::string source = dir.file("failing.img");
    // 4 MiB, with one bad sector from 0x107400 to 0x107600: 512 bytes.
    const std::size_t size = 4 << 20;
    WriteFile(source, Pattern(size));
    const std::vector<Range> bad = { { 0x107400, 0x107600 } };
    // FAULT_WHOLE=1 makes any request that touches the sector fail as a whole, the kind of disk
    // the test's name describes.
    const std::string faults = "FAULT_WHOLE=1 " + Faults(source, bad, 0);
    Outcome ours = RunCli("rescue " + source + " " + dir.file("ours.img") + " --retries 0 --quiet", faults);
    ASSERT_EQ(ours.code, 0) << ours.output;
    EXPECT_TRUE(ReadFile(dir.file("ours.img")) == Zeroed(Pattern(size), bad));
    Result<RescueMap> map = LoadMapFile(dir.file("ours.img.map"));
    ASSERT_TRUE(map);
    // Only 512 bytes are marked bad, so the failed large request was narrowed down to the single
    // sector.
    EXPECT_EQ(map->Total(BlockStatus::BadSector), 512u);
    if (HaveProgram("ddrescue")) {
        // ddrescue with no retries on the same faulty source must mark the same number of bytes
        // bad.
        Outcome theirs = Shell(faults + " ddrescue -q -r0 " + source + " " + dir.file("theirs.img") + " "
            + dir.file("theirs.map"));
        ASSERT_EQ(theirs.code, 0) << theirs.output;
        Result<RescueMap> theirMap = LoadMapFile(dir.file("theirs.map"));
        ASSERT_TRUE(theirMap);
        EXPECT_EQ(theirMap->Total(BlockStatus::BadSector), map->Total(BlockStatus::BadSector));
    }
}

TEST(RescueCommand, ASecondRunOnTheSameOutputsIsRefusedAtOnceNamingTheFirst)
{
    if (FaultShim().empty())
        GTEST_SKIP() << "the fault shim (../shared/tools/badsectors.c) or gcc is missing";
    TempDir dir;
    std::string source = dir.file("failing.img");
    WriteFile(source, Pattern(1 << 20));
    WriteFile(dir.file("other.src"), Pattern(4096));
    // The first run spends seconds on its first read, a bad one.
    const std::string first = Faults(source, { { 0, 512 } }, 3000) + " " + std::string(KESSARIN_CLI)
        + " rescue " + source + " " + dir.file("a.img") + " --quiet";
    // The first run starts in the background inside a subshell that writes its process id to
    // first.pid, so Shell returns at once.
    Outcome started = Shell(
        "(" + first + " >" + dir.file("first.log") + " 2>&1 & echo $! >" + dir.file("first.pid") + ")");
    ASSERT_EQ(started.code, 0) << started.output;
    // Waits up to 10 seconds (1000 times 10 ms) for the map, the sign that the first run has
    // claimed its outputs.
    for (int wait = 0; wait < 1000 && !std::filesystem::exists(dir.file("a.img.map")); ++wait)
        ::usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(dir.file("a.img.map")));
    Bytes pidText = ReadFile(dir.file("first.pid"));
    // The echoed process id is stripped of its trailing newline.
    const std::string pid = std::string(pidText.begin(), pidText.end()).substr(0, pidText.size() - 1);

    const std::string other = dir.file("other.src");
    // Each case touches the first run's image or map, either directly or through copy.
    const std::string cases[] = {
        "rescue " + source + " " + dir.file("a.img"), // the same command
        "rescue " + source + " " + dir.file("a.img") + " --force",
        "rescue " + other + " " + dir.file("a.img") + " " + dir.file("b.map") + " --force", // its image
        "rescue " + other + " " + dir.file("b.img") + " " + dir.file("a.img.map") + " --force", // its map
        "copy " + other + " " + dir.file("a.img") + " --force", // a copy over its image
    };
    for (const std::string& arguments : cases) {
        // "timeout 2" means a run that waited on the lock would fail, so each refusal must come at
        // once.
        Outcome refused = RunCli(arguments, "", "timeout 2");
        EXPECT_EQ(refused.code, 4) << arguments << "\n" << refused.output;
        EXPECT_NE(refused.output.find("in use by another"), std::string::npos) << arguments << "\n"
                                                                               << refused.output;
        // The message names the first run's process id.
        EXPECT_NE(refused.output.find("(process " + pid + ")"), std::string::npos) << arguments << "\n"
                                                                                   << refused.output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.img")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.map")));

    // SIGINT stops the first run, which is then waited on for up to 10 seconds until it has exited
    // or become a zombie.
    Shell("kill -INT " + pid);
    for (int wait = 0; wait < 1000 && Running(pid); ++wait)
        ::usleep(10000);
    // The first run went on undisturbed to its stop; its map is its own, its lock file gone.
    Result<RescueMap> map = LoadMapFile(dir.file("a.img.map"));
    ASSERT_TRUE(map);
    // The map still describes the 1 MiB source, so none of the refused runs rewrote it.
    EXPECT_EQ(map->Size(), 1u << 20);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.img.map.lock")));
    // Run without the shim, resuming reads every byte, so the image equals the whole pattern.
    Outcome resumed = RunCli("rescue " + source + " " + dir.file("a.img") + " --quiet");
    EXPECT_EQ(resumed.code, 0) << resumed.output;
    EXPECT_TRUE(ReadFile(dir.file("a.img")) == Pattern(1 << 20));
}

TEST(RescueCommand, SaysSoWhenTheSourceShrinksDuringTheRun)
{
    if (FaultShim().empty())
        GTEST_SKIP() << "the fault shim (../shared/tools/badsectors.c) or gcc is missing";
    TempDir dir;
    std::string source = dir.file("shrinking.img");
    WriteFile(source, Pattern(3 << 20));
    // The source is cut to 2 MiB once the run has opened it (its map exists), while its first
    // read, a bad one, takes a second.
    const std::string cut = "(for i in $(seq 500); do [ -e " + dir.file("out.img.map")
        + " ] && break; sleep 0.01; done; " + "truncate -s 2M " + source + ") & ";
    // The subshell starts the cutter in the background, runs the rescue with its first sector
    // failing for a second, keeps the rescue's status, waits for the cutter, and exits with that
    // status. The cutter polls for the map for up to 5 seconds, then truncates the source to 2
    // MiB.
    Outcome shrunk = Shell("(" + cut + Faults(source, { { 0, 512 } }, 1000) + " " + std::string(KESSARIN_CLI)
        + " rescue " + source + " " + dir.file("out.img")
        + " --retries 0 --quiet; code=$?; wait; exit $code)");
    EXPECT_EQ(shrunk.code, 0) << shrunk.output;
    // The lost tail is 1048576 of 3145728 bytes, the last 1 MiB of 3 MiB.
    EXPECT_NE(shrunk.output.find(source + " shrank while it was read: its last 1048576 of 3145728 bytes"),
        std::string::npos)
        << shrunk.output;
    Result<RescueMap> map = LoadMapFile(dir.file("out.img.map"));
    ASSERT_TRUE(map);
    // The bad count is the first sector's 512 bytes plus the 1 MiB that vanished.
    EXPECT_EQ(map->Total(BlockStatus::BadSector), 512u + (1 << 20));
}

TEST(PicturesCommand, SavesEachPictureWholeAndRefusesToMixWithOtherFiles)
{
    TempDir dir;
    // Two pictures whose own formats end them, with filler after each, and a fragment.
    Bytes png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0x0F, 0xA0, 'I', 'D', 'A', 'T' };
    // Following the PNG chunk layout, a chunk whose length field says 4000 gets its 4000 bytes
    // plus a 4-byte check field. An empty end chunk then closes the file.
    png.resize(png.size() + 4000 + 4, 0x33);
    for (char byte : { '\0', '\0', '\0', '\0', 'I', 'E', 'N', 'D', '\1', '\2', '\3', '\4' })
        png.push_back(static_cast<std::uint8_t>(byte));
    Bytes bitmap = { 'B', 'M', 0x88, 0x13, 0, 0 }; // 5000 bytes
    bitmap.resize(5000, 0x44);
    // Layout: 3000 filler, the png (4032 bytes) at 3000, 10000 filler, the bitmap at 17032, 20000
    // filler, a JPEG start, then 100 filler.
    Bytes data(3000, 0x11);
    data.insert(data.end(), png.begin(), png.end());
    data.resize(data.size() + 10000, 0x11);
    data.insert(data.end(), bitmap.begin(), bitmap.end());
    data.resize(data.size() + 20000, 0x11);
    for (int byte : { 0xFF, 0xD8, 0xFF, 0xE0 }) // a JPEG start too near the end to keep
        data.push_back(static_cast<std::uint8_t>(byte));
    data.resize(data.size() + 100, 0x11);
    WriteFile(dir.file("disk.img"), data);

    Outcome first = RunCli("pictures " + dir.file("disk.img") + " " + dir.file("found"));
    ASSERT_EQ(first.code, 0) << first.output;
    EXPECT_NE(first.output.find("2 pictures: 1 BMP, 1 PNG"), std::string::npos) << first.output;
    // Names are numbered in the order found, and the png lies first.
    EXPECT_EQ(ListFolder(dir.file("found")), (std::vector<std::string> { "Image1.PNG", "Image2.BMP" }));
    // Both files equal their input exactly, so each end comes from the picture's own format and
    // not from the filler after it.
    EXPECT_EQ(ReadFile(dir.file("found/Image1.PNG")), png);
    EXPECT_EQ(ReadFile(dir.file("found/Image2.BMP")), bitmap);

    // A second run into the now non-empty folder is refused. With --force, the new pictures are
    // numbered on from 3 beside the old ones.
    Outcome again = RunCli("pictures " + dir.file("disk.img") + " " + dir.file("found"));
    EXPECT_EQ(again.code, 4) << again.output;
    EXPECT_NE(again.output.find("is not empty"), std::string::npos) << again.output;
    Outcome forced
        = RunCli("pictures " + dir.file("disk.img") + " " + dir.file("found") + " --force --quiet");
    EXPECT_EQ(forced.code, 0) << forced.output;
    EXPECT_EQ(ListFolder(dir.file("found")),
        (std::vector<std::string> { "Image1.PNG", "Image2.BMP", "Image3.PNG", "Image4.BMP" }));

    // Output equal to the source gives 4, /dev/zero as source gives 3, and a missing output folder
    // gives 2.
    EXPECT_EQ(RunCli("pictures " + dir.file("disk.img") + " " + dir.file("disk.img")).code, 4);
    EXPECT_EQ(RunCli("pictures /dev/zero " + dir.file("out")).code, 3);
    EXPECT_EQ(RunCli("pictures " + dir.file("disk.img")).code, 2);
}

TEST(PicturesCommand, SearchesABlockDeviceAndAFailingImage)
{
    TempDir dir;
    Bytes bitmap = { 'B', 'M', 0x88, 0x13, 0, 0 };
    bitmap.resize(5000, 0x44);
    // 1 MiB of filler with the same bitmap at 4096 and at 600000.
    Bytes data(1 << 20, 0x11);
    std::copy(bitmap.begin(), bitmap.end(), data.begin() + 4096);
    std::copy(bitmap.begin(), bitmap.end(), data.begin() + 600000);
    WriteFile(dir.file("disk.img"), data);

    if (!FaultShim().empty()) {
        // The second picture lies on an unreadable sector: read as zeros, it is still found.
        std::vector<Range> bad = { { 1175 * 512, 1176 * 512 } };
        // Sector 1175 covers bytes 601600 to 602112, which is 1600 to 2112 within the second
        // bitmap.
        Outcome failing = RunCli("pictures " + dir.file("disk.img") + " " + dir.file("failing"),
            Faults(dir.file("disk.img"), bad, 0));
        ASSERT_EQ(failing.code, 0) << failing.output;
        EXPECT_NE(failing.output.find("512 unreadable"), std::string::npos) << failing.output;
        EXPECT_EQ(ReadFile(dir.file("failing/Image1.BMP")), bitmap);
        EXPECT_EQ(ReadFile(dir.file("failing/Image2.BMP")),
            Zeroed(bitmap, { { 1175 * 512 - 600000, 1176 * 512 - 600000 } }));
    }

    // The block-device half needs root and losetup; without them only the part above runs.
    if (::geteuid() != 0 || !HaveProgram("losetup"))
        GTEST_SKIP() << "a loop device needs root and losetup";
    // The image is attached read-only; the first line of losetup's output is the device's path.
    Outcome attached = Shell("losetup --find --show --read-only " + dir.file("disk.img"));
    if (attached.code != 0)
        GTEST_SKIP() << "no loop device could be set up: " << attached.output;
    std::string device = attached.output.substr(0, attached.output.find('\n'));
    Outcome found = RunCli("pictures " + device + " " + dir.file("device"));
    Outcome rescued = RunCli("rescue " + device + " " + dir.file("device.img") + " --quiet");
    // The device is detached before any assertion can end the test.
    Shell("losetup -d " + device);
    ASSERT_EQ(found.code, 0) << found.output;
    EXPECT_EQ(ListFolder(dir.file("device")), (std::vector<std::string> { "Image1.BMP", "Image2.BMP" }));
    ASSERT_EQ(rescued.code, 0) << rescued.output;
    // The rescued image equals the whole file, so the device's size is read correctly.
    EXPECT_TRUE(ReadFile(dir.file("device.img")) == data) << "the device's size is the image's";
}

TEST(RecoverCommand, WithRescueSalvagesWhatTheCopyWouldFromAFailingDocument)
{
    if (FaultShim().empty())
        GTEST_SKIP() << "the fault shim (../shared/tools/badsectors.c) or gcc is missing";
    TempDir dir;
    std::string text;
    // About 30000 bytes of text, lines ending in a lone carriage return.
    for (int line = 0; text.size() < 30000; ++line)
        text += "Line " + std::to_string(line) + " of a report on a failing disk.\r";
    Bytes word = MakeWordStream(0xA5EC, 0xC1, 1536, static_cast<std::int32_t>(1536 + text.size()),
        Bytes(text.begin(), text.end()), 1536 + text.size() + 2048);
    Bytes png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    png.resize(6000, 0x5A);
    Bytes document = BuildCompoundFile({ { "WordDocument", word }, { "Data", png } });
    std::string source = dir.file("report.doc");
    WriteFile(source, document);
    // Unreadable sectors inside the text and at the start of the container.
    std::vector<Range> bad = { { 0, 512 }, { 8 * 512, 10 * 512 }, { 30 * 512, 31 * 512 } };

    // 512 + 1024 + 512 = 2048 bytes are unreadable, the total the rescue run must report.
    std::string faults = Faults(source, bad, 0);
    // The same faults are read twice: once by plain recover's copy, once with --rescue. Both must
    // yield the same text and picture.
    Outcome copied = RunCli("recover " + source + " -o " + dir.file("copied.txt") + " --pictures", faults);
    Outcome rescued = RunCli(
        "recover " + source + " -o " + dir.file("rescued.txt") + " --pictures --rescue --verbose", faults);
    ASSERT_EQ(copied.code, 0) << copied.output;
    ASSERT_EQ(rescued.code, 0) << rescued.output;
    EXPECT_NE(rescued.output.find("Scraping failed blocks"), std::string::npos) << rescued.output;
    EXPECT_NE(rescued.output.find("filled 2048 unreadable bytes"), std::string::npos) << rescued.output;
    EXPECT_EQ(ReadFile(dir.file("rescued.txt")), ReadFile(dir.file("copied.txt")));
    // Picture files take their prefix from the output's name, copied or rescued.
    EXPECT_EQ(ReadFile(dir.file("rescued_Image1.PNG")), ReadFile(dir.file("copied_Image1.PNG")));
    // copy does not take --rescue, so the call is a usage error, code 2.
    EXPECT_EQ(RunCli("copy " + source + " " + dir.file("x") + " --rescue").code, 2);
}
