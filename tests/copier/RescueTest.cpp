#include "copier/Rescue.h"
#include "copier/BlockSource.h"
#include "copier/ImageFile.h"
#include "tests/copier/FakeDisk.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace kessarin;
using fixtures::BadStretch;
using fixtures::FakeDisk;
using fixtures::MemoryImage;

namespace {

constexpr std::uint64_t kCluster = 256 << 10;

std::vector<std::uint8_t> Pattern(std::uint64_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 251 + 1); // never 0, so zeros stand out
    return bytes;
}

std::vector<std::uint8_t> Zeroed(std::vector<std::uint8_t> bytes, const std::vector<BadStretch>& bad)
{
    for (const BadStretch& stretch : bad) {
        std::uint64_t end = std::min<std::uint64_t>(stretch.offset + stretch.length, bytes.size());
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(stretch.offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(end), 0);
    }
    return bytes;
}

// The order of the passes, for comparing the pass of successive reads.
int PassRank(RescuePhase phase, int pass)
{
    switch (phase) {
    case RescuePhase::Copying:
        return pass;
    case RescuePhase::Trimming:
        return 10;
    case RescuePhase::Scraping:
        return 20;
    case RescuePhase::Retrying:
        return 30 + pass;
    case RescuePhase::Finished:
        return 100;
    }
    return -1;
}

// Bad areas of 20 sectors at the start, across the boundary of the first clusters, in the middle,
// and at the end of a source whose last sector is short.
const std::uint64_t kSize = 3 * kCluster + 100 * 512 + 300;
const std::vector<BadStretch> kBadAreas = {
    { 0, 20 * 512 },
    { kCluster - 7 * 512, 20 * 512 },
    { 2 * kCluster + 40 * 512, 20 * 512 },
    { kSize - 19 * 512 - 300, 19 * 512 + 300 },
};

struct RescueRun {
    RescueOutcome outcome;
    std::vector<std::string> savedMaps;
};

RescueRun RunRescue(FakeDisk& disk, RescueImage& image, RescueMap& map, std::uint32_t retries,
    const std::atomic<bool>* stop = nullptr)
{
    RescueSettings settings;
    settings.retryPasses = retries;
    settings.mapSaveInterval = std::chrono::milliseconds(0);
    Rescue rescue(disk, image, map, settings);
    RescueRun run;
    rescue.SaveMap = [&run](const RescueMap& saved) { run.savedMaps.push_back(saved.ToText()); };
    rescue.StopRequested = stop;
    disk.map = &map;
    run.outcome = rescue.Run();
    return run;
}

} // namespace

TEST(Rescue, GetsEveryReadableByteFirstThenClosesInOnTheBadAreas)
{
    for (std::uint32_t retries : { 0u, 2u }) {
        SCOPED_TRACE(retries);
        FakeDisk disk(Pattern(kSize), kBadAreas);
        MemoryImage image;
        RescueMap map(kSize);
        ASSERT_EQ(RunRescue(disk, image, map, retries).outcome, RescueOutcome::Finished);

        EXPECT_TRUE(image.content == Zeroed(Pattern(kSize), kBadAreas)) << "unreadable sectors are zeros";
        EXPECT_EQ(map.Total(BlockStatus::BadSector), 3 * 20 * 512 + 19 * 512 + 300u);
        EXPECT_EQ(map.CountOf(BlockStatus::BadSector), 4u);
        EXPECT_EQ(map.Total(BlockStatus::Finished) + map.Total(BlockStatus::BadSector), kSize);
        EXPECT_EQ(map.phase, RescuePhase::Finished);

        // Each bad sector fails once, in whatever pass first reaches it, and once per retry pass.
        ASSERT_EQ(disk.failuresAt.size(), 80u);
        for (auto [sector, failures] : disk.failuresAt)
            EXPECT_EQ(failures, static_cast<int>(1 + retries)) << "sector " << sector;

        // The passes follow each other in order; copying reads clusters, the rest single sectors.
        int rank = 0;
        std::size_t lastGoodRead = 0;
        std::size_t firstScrapingRead = disk.reads.size();
        for (std::size_t index = 0; index < disk.reads.size(); ++index) {
            const fixtures::DiskRead& read = disk.reads[index];
            int readRank = PassRank(read.phase, read.pass);
            EXPECT_GE(readRank, rank) << "read " << index << " at " << read.offset;
            rank = readRank;
            if (read.phase != RescuePhase::Copying) {
                EXPECT_LE(read.count, 512u) << "read " << index;
            }
            if (read.got > 0)
                lastGoodRead = index;
            if (read.phase == RescuePhase::Scraping)
                firstScrapingRead = std::min(firstScrapingRead, index);
        }
        EXPECT_LT(lastGoodRead, firstScrapingRead) << "every readable byte before scraping begins";
        EXPECT_EQ(disk.reads.front().count, kCluster);
    }
}

TEST(Rescue, ASectorThatReadsOnARetryIsRescued)
{
    const std::uint64_t size = 64 * 512;
    FakeDisk disk(Pattern(size), { { 10 * 512, 512, 2 }, { 20 * 512, 1024, -1 } });
    MemoryImage image;
    RescueMap map(size);
    RunRescue(disk, image, map, 2);
    EXPECT_TRUE(image.content == Zeroed(Pattern(size), { { 20 * 512, 1024 } }));
    EXPECT_EQ(map.Total(BlockStatus::BadSector), 1024u);
    EXPECT_EQ(disk.failuresAt[10], 2) << "read a third time, and read";

    // Nothing left to do in a finished map: no read at all.
    std::size_t reads = disk.reads.size();
    RunRescue(disk, image, map, 2);
    EXPECT_EQ(disk.reads.size(), reads);
}

TEST(Rescue, StoppedAtAnyPointItResumesToTheSameImageAndMap)
{
    FakeDisk whole(Pattern(kSize), kBadAreas);
    MemoryImage expectedImage;
    RescueMap expectedMap(kSize);
    RunRescue(whole, expectedImage, expectedMap, 2);
    const std::size_t totalReads = whole.reads.size();

    for (std::size_t stopAt : { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 5 }, totalReads / 4,
             totalReads / 2, totalReads * 3 / 4, totalReads - 1 }) {
        SCOPED_TRACE(stopAt);
        FakeDisk disk(Pattern(kSize), kBadAreas);
        MemoryImage image;
        RescueMap map(kSize);
        std::atomic<bool> stop { false };
        disk.beforeRead = [&](std::size_t made) { stop = made + 1 >= stopAt; };
        RescueRun first = RunRescue(disk, image, map, 2, &stop);
        ASSERT_EQ(first.outcome, RescueOutcome::Stopped);
        ASSERT_FALSE(first.savedMaps.empty());
        EXPECT_EQ(first.savedMaps.back(), map.ToText()) << "the map is saved when the rescue stops";

        // The next run starts from the saved map, as after Ctrl-C.
        Result<RescueMap> saved = RescueMap::Parse(first.savedMaps.back());
        ASSERT_TRUE(saved);
        disk.beforeRead = nullptr;
        ASSERT_EQ(RunRescue(disk, image, saved.value(), 2).outcome, RescueOutcome::Finished);
        EXPECT_TRUE(image.content == expectedImage.content);
        EXPECT_EQ(saved->ToText(), expectedMap.ToText());
        // Nothing is read twice for the stop: each bad sector still fails three times in all.
        for (auto [sector, failures] : disk.failuresAt)
            EXPECT_EQ(failures, 3) << "sector " << sector;
        EXPECT_EQ(disk.reads.size(), totalReads);
    }
}

TEST(Rescue, AfterACrashItResumesFromAnOlderMap)
{
    FakeDisk whole(Pattern(kSize), kBadAreas);
    MemoryImage expectedImage;
    RescueMap expectedMap(kSize);
    RescueRun complete = RunRescue(whole, expectedImage, expectedMap, 2);
    const std::size_t totalReads = whole.reads.size();

    // The process dies at a read; the map on disk is one saved some reads before, as after a
    // lost power, while the image holds whatever was written.
    for (std::size_t crashAt : { totalReads / 5, totalReads / 2, totalReads - 3 }) {
        SCOPED_TRACE(crashAt);
        FakeDisk disk(Pattern(kSize), kBadAreas);
        MemoryImage image;
        RescueMap map(kSize);
        struct Crash { };
        disk.beforeRead = [&](std::size_t made) {
            if (made == crashAt)
                throw Crash {};
        };
        std::vector<std::string> saved;
        EXPECT_THROW(
            {
                RescueSettings settings;
                settings.mapSaveInterval = std::chrono::milliseconds(0);
                Rescue rescue(disk, image, map, settings);
                rescue.SaveMap = [&saved](const RescueMap& state) { saved.push_back(state.ToText()); };
                disk.map = &map;
                rescue.Run();
            },
            Crash);
        ASSERT_GT(saved.size(), 4u);
        Result<RescueMap> older = RescueMap::Parse(saved[saved.size() - 4]);
        ASSERT_TRUE(older);
        disk.beforeRead = nullptr;
        ASSERT_EQ(RunRescue(disk, image, older.value(), 2).outcome, RescueOutcome::Finished);
        EXPECT_TRUE(image.content == expectedImage.content);
        EXPECT_EQ(older->ToText(), expectedMap.ToText());
    }
    EXPECT_GT(complete.savedMaps.size(), 10u);
}

TEST(Rescue, ASourceWithNoBadSectorsIsOneForwardPass)
{
    for (std::uint64_t size :
        { std::uint64_t { 0 }, std::uint64_t { 1 }, std::uint64_t { 3 * kCluster + 7 } }) {
        SCOPED_TRACE(size);
        FakeDisk disk(Pattern(size));
        MemoryImage image;
        RescueMap map(size);
        ASSERT_EQ(RunRescue(disk, image, map, 2).outcome, RescueOutcome::Finished);
        EXPECT_TRUE(image.content == Pattern(size));
        EXPECT_EQ(disk.reads.size(), (size + kCluster - 1) / kCluster);
        EXPECT_EQ(map.phase, RescuePhase::Finished);
    }
}

TEST(Rescue, ALargeBadAreaIsSkippedWithGrowingSkipsAndLeftForLater)
{
    // 32 MiB with 8 MiB bad in the middle: the skip doubles from 64 KiB up to 1% of the source.
    const std::uint64_t size = 32 << 20;
    const std::uint64_t badStart = 12 << 20;
    const std::uint64_t badEnd = 20 << 20;
    const std::uint64_t largestSkip = size / 100 / 512 * 512;
    FakeDisk disk(Pattern(size), { { badStart, badEnd - badStart } });
    MemoryImage image;
    RescueMap map(size);
    std::atomic<bool> stop { false };
    disk.beforeRead = [&](std::size_t) { stop = map.phase != RescuePhase::Copying || map.pass != 1; };
    RunRescue(disk, image, map, 0, &stop);

    std::vector<std::uint64_t> failedAt;
    for (const fixtures::DiskRead& read : disk.reads) {
        if (read.failed && read.pass == 1 && read.phase == RescuePhase::Copying)
            failedAt.push_back(read.offset + read.got);
    }
    ASSERT_GE(failedAt.size(), 4u);
    EXPECT_EQ(failedAt[0], badStart);
    EXPECT_EQ(failedAt[1] - failedAt[0], 512u + (64 << 10));
    EXPECT_EQ(failedAt[2] - failedAt[1], 512u + (128 << 10));
    EXPECT_EQ(failedAt.back() - failedAt[failedAt.size() - 2], 512u + largestSkip);
    EXPECT_LE(failedAt.size(), (badEnd - badStart) / largestSkip + 4);
    // The good data on both sides is out after pass 1, but for the stretch the last skip covered.
    EXPECT_EQ(map.FindFrom(0, BlockStatus::Finished)->end(), badStart);
    EXPECT_EQ(map.Blocks().back().status, BlockStatus::Finished);
    EXPECT_LE(map.Blocks().back().pos, badEnd + largestSkip + 512);
}

TEST(Rescue, WritesTheImageInPlaceAndNeverShortensIt)
{
    fixtures::TempDir dir;
    std::string path = dir.file("image");
    const std::uint64_t size = 10000;
    FakeDisk disk(Pattern(size), { { 9216, 784 } });
    {
        ImageFile image(path, ImageFile::Mode::CreateNew);
        RescueMap map(size);
        RunRescue(disk, image, map, 0);
        image.Close();
    }
    EXPECT_TRUE(fixtures::ReadFile(path) == Zeroed(Pattern(size), { { 9216, 784 } }))
        << "a bad area at the end is zeros up to the source's length";

    EXPECT_THROW(ImageFile(path, ImageFile::Mode::CreateNew), KessarinError);
    std::string link = dir.file("link");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_THROW(ImageFile(link, ImageFile::Mode::Existing), KessarinError) << "never through a link";
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_THROW(ImageFile(dir.file("fifo"), ImageFile::Mode::Existing), KessarinError);

    // Growing never shortens: an image longer than the source keeps its length.
    ImageFile image(path, ImageFile::Mode::Existing);
    image.GrowTo(10);
    image.WriteAt(20000, "x", 1);
    image.GrowTo(15000);
    image.Close();
    EXPECT_EQ(fixtures::ReadFile(path).size(), 20001u);
}

TEST(Rescue, KeepsTheReadableBytesOfASectorThatFailsPartWay)
{
    // A bad stretch off the sector grid: a read that meets it keeps the bytes before it, and the
    // sectors it touches are bad from there on, as ddrescue has them.
    const std::uint64_t size = 64 * 512;
    for (std::uint32_t retries : { 0u, 1u }) {
        SCOPED_TRACE(retries);
        FakeDisk disk(Pattern(size), { { 5000, 700 } });
        MemoryImage image;
        RescueMap map(size);
        RunRescue(disk, image, map, retries);
        EXPECT_TRUE(image.content == Zeroed(Pattern(size), { { 5000, 6144 - 5000 } }));
        EXPECT_EQ(map.Total(BlockStatus::BadSector), 6144u - 5000);
        EXPECT_EQ(map.StatusAt(4999), BlockStatus::Finished);
        EXPECT_EQ(map.CountOf(BlockStatus::BadSector), 1u);
    }
}
