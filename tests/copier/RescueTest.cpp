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
using fixtures::Failing;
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

// What no read can give of each stretch on a disk that fails so.
std::vector<BadStretch> SpoiledBy(Failing failing, const std::vector<BadStretch>& bad, std::uint64_t size)
{
    std::vector<BadStretch> spoiled;
    for (const BadStretch& stretch : bad)
        spoiled.push_back(fixtures::Spoiled(stretch, failing, size));
    return spoiled;
}

std::uint64_t TotalLength(const std::vector<BadStretch>& stretches)
{
    std::uint64_t total = 0;
    for (const BadStretch& stretch : stretches)
        total += stretch.length;
    return total;
}

// Failed reads that asked for one sector or less, by that sector: the reads that make a sector bad.
std::map<std::uint64_t, int> FailedSectorReads(const FakeDisk& disk, std::size_t fromRead = 0)
{
    std::map<std::uint64_t, int> failed;
    for (std::size_t index = fromRead; index < disk.reads.size(); ++index) {
        const fixtures::DiskRead& read = disk.reads[index];
        if (read.failed && read.count > 0 && read.offset / 512 == (read.offset + read.count - 1) / 512)
            ++failed[read.offset / 512];
    }
    return failed;
}

// Every sector a stretch touches is read on its own, and fails, `times` times; no other sector is.
void ExpectEachBadSectorFailedAlone(
    const std::map<std::uint64_t, int>& failed, const std::vector<BadStretch>& spoiled, int times)
{
    std::size_t sectors = 0;
    for (const BadStretch& stretch : spoiled) {
        for (std::uint64_t sector = stretch.offset / 512; sector * 512 < stretch.offset + stretch.length;
             ++sector) {
            ++sectors;
            auto found = failed.find(sector);
            EXPECT_EQ(found == failed.end() ? 0 : found->second, times) << "sector " << sector;
        }
    }
    EXPECT_EQ(failed.size(), sectors) << "a readable sector failed a read of its own";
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

void StopAndResume(Failing failing)
{
    FakeDisk whole(Pattern(kSize), kBadAreas, failing);
    MemoryImage expectedImage;
    RescueMap expectedMap(kSize);
    RunRescue(whole, expectedImage, expectedMap, 2);
    const std::size_t totalReads = whole.reads.size();

    for (std::size_t stopAt : { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 5 }, totalReads / 4,
             totalReads / 2, totalReads * 3 / 4, totalReads - 1 }) {
        SCOPED_TRACE(stopAt);
        FakeDisk disk(Pattern(kSize), kBadAreas, failing);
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
        // Nothing is read twice for the stop.
        ExpectEachBadSectorFailedAlone(FailedSectorReads(disk), SpoiledBy(failing, kBadAreas, kSize), 3);
        EXPECT_EQ(disk.reads.size(), totalReads);
    }
}

void CrashAndResume(Failing failing)
{
    FakeDisk whole(Pattern(kSize), kBadAreas, failing);
    MemoryImage expectedImage;
    RescueMap expectedMap(kSize);
    RescueRun complete = RunRescue(whole, expectedImage, expectedMap, 2);
    const std::size_t totalReads = whole.reads.size();

    // The process dies at a read; the map on disk is one saved some reads before, as after a
    // lost power, while the image holds whatever was written.
    for (std::size_t crashAt : { totalReads / 5, totalReads / 2, totalReads - 3 }) {
        SCOPED_TRACE(crashAt);
        FakeDisk disk(Pattern(kSize), kBadAreas, failing);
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

} // namespace

TEST(Rescue, GetsEveryReadableByteFirstThenClosesInOnTheBadAreas)
{
    for (Failing failing : fixtures::kEveryFailing) {
        for (std::uint32_t retries : { 0u, 2u }) {
            SCOPED_TRACE(std::string(fixtures::Describe(failing)) + ", retries " + std::to_string(retries));
            FakeDisk disk(Pattern(kSize), kBadAreas, failing);
            MemoryImage image;
            RescueMap map(kSize);
            ASSERT_EQ(RunRescue(disk, image, map, retries).outcome, RescueOutcome::Finished);

            // No readable sector ends bad, however the disk fails.
            const std::vector<BadStretch> spoiled = SpoiledBy(failing, kBadAreas, kSize);
            EXPECT_TRUE(image.content == Zeroed(Pattern(kSize), spoiled)) << "unreadable sectors are zeros";
            EXPECT_EQ(map.Total(BlockStatus::BadSector), TotalLength(spoiled));
            EXPECT_EQ(map.CountOf(BlockStatus::BadSector), 4u);
            EXPECT_EQ(map.Total(BlockStatus::Finished) + map.Total(BlockStatus::BadSector), kSize);
            EXPECT_EQ(map.phase, RescuePhase::Finished);

            // A sector is bad once a read of it alone failed: once before the retries, and once
            // in each retry pass.
            ExpectEachBadSectorFailedAlone(FailedSectorReads(disk), spoiled, static_cast<int>(1 + retries));

            // The passes follow each other in order; copying reads clusters, the rest single sectors.
            int rank = 0;
            for (std::size_t index = 0; index < disk.reads.size(); ++index) {
                const fixtures::DiskRead& read = disk.reads[index];
                int readRank = PassRank(read.phase, read.pass);
                EXPECT_GE(readRank, rank) << "read " << index << " at " << read.offset;
                rank = readRank;
                if (read.phase != RescuePhase::Copying) {
                    EXPECT_LE(read.count, 512u) << "read " << index;
                }
            }
            EXPECT_EQ(disk.reads.front().count, kCluster);
        }
    }
}

TEST(Rescue, ASingleBadSectorCostsNoReadableSectorOnAnyDisk)
{
    // One bad sector inside a cluster, as the command's fault shim puts it at 0x107400: a disk
    // that fails the whole 256 KiB read for it still gives every other sector, as ddrescue -r0.
    const std::uint64_t size = 4 << 20;
    const std::vector<BadStretch> bad = { { 0x107400, 512 } };
    for (Failing failing : fixtures::kEveryFailing) {
        SCOPED_TRACE(fixtures::Describe(failing));
        FakeDisk disk(Pattern(size), bad, failing);
        MemoryImage image;
        RescueMap map(size);
        RunRescue(disk, image, map, 0);
        const std::vector<BadStretch> spoiled = SpoiledBy(failing, bad, size);
        EXPECT_TRUE(image.content == Zeroed(Pattern(size), spoiled));
        EXPECT_EQ(map.Total(BlockStatus::BadSector), failing == Failing::Physical4K ? 4096u : 512u);
        ExpectEachBadSectorFailedAlone(FailedSectorReads(disk), spoiled, 1);
    }
}

TEST(Rescue, ASectorThatReadsOnARetryIsRescued)
{
    const std::uint64_t size = 64 * 512;
    const BadStretch twice { 10 * 512, 512, 2 };
    const BadStretch always { 20 * 512, 1024, -1 };
    for (Failing failing : fixtures::kEveryFailing) {
        SCOPED_TRACE(fixtures::Describe(failing));
        FakeDisk disk(Pattern(size), { twice, always }, failing);
        MemoryImage image;
        RescueMap map(size);
        RunRescue(disk, image, map, 2);
        const std::vector<BadStretch> spoiled = SpoiledBy(failing, { always }, size);
        EXPECT_TRUE(image.content == Zeroed(Pattern(size), spoiled));
        EXPECT_EQ(map.Total(BlockStatus::BadSector), TotalLength(spoiled));
        EXPECT_EQ(disk.failuresAt[fixtures::Spoiled(twice, failing, size).offset / 512], 2)
            << "read a third time, and read";

        // A finished map: without retries nothing is read again; with N retries, like
        // ddrescue -rN on its map, each sector still bad is read N times more, and nothing else.
        std::size_t reads = disk.reads.size();
        RunRescue(disk, image, map, 0);
        EXPECT_EQ(disk.reads.size(), reads);
        RunRescue(disk, image, map, 2);
        ExpectEachBadSectorFailedAlone(FailedSectorReads(disk, reads), spoiled, 2);
        EXPECT_EQ(disk.reads.size(), reads + 2 * TotalLength(spoiled) / 512);
        EXPECT_EQ(map.phase, RescuePhase::Finished);
        EXPECT_TRUE(image.content == Zeroed(Pattern(size), spoiled));
    }
}

TEST(Rescue, RetryPassesOnAFinishedMapRescueASectorThatReadsAtLast)
{
    const std::uint64_t size = 64 * 512;
    FakeDisk disk(Pattern(size), { { 10 * 512, 512, 3 } });
    MemoryImage image;
    RescueMap map(size);
    RunRescue(disk, image, map, 0);
    ASSERT_EQ(map.Total(BlockStatus::BadSector), 512u);
    RunRescue(disk, image, map, 1); // the third failure
    EXPECT_EQ(map.Total(BlockStatus::BadSector), 512u);
    RunRescue(disk, image, map, 1);
    EXPECT_EQ(map.Total(BlockStatus::BadSector), 0u);
    EXPECT_TRUE(image.content == Pattern(size));
}

TEST(Rescue, StoppedAtAnyPointItResumesToTheSameImageAndMap)
{
    for (Failing failing : fixtures::kEveryFailing) {
        SCOPED_TRACE(fixtures::Describe(failing));
        StopAndResume(failing);
    }
}

TEST(Rescue, AfterACrashItResumesFromAnOlderMap)
{
    for (Failing failing : fixtures::kEveryFailing) {
        SCOPED_TRACE(fixtures::Describe(failing));
        CrashAndResume(failing);
    }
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
    for (Failing failing : fixtures::kEveryFailing) {
        SCOPED_TRACE(fixtures::Describe(failing));
        FakeDisk disk(Pattern(size), { { badStart, badEnd - badStart } }, failing);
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
        // Each skip begins after the failed read, which is left for trimming whole.
        EXPECT_EQ(failedAt[0], badStart);
        EXPECT_EQ(failedAt[1] - failedAt[0], kCluster + (64 << 10));
        EXPECT_EQ(failedAt[2] - failedAt[1], kCluster + (128 << 10));
        EXPECT_EQ(failedAt.back() - failedAt[failedAt.size() - 2], kCluster + largestSkip);
        EXPECT_LE(failedAt.size(), (badEnd - badStart) / largestSkip + 4);
        EXPECT_EQ(map.FindFrom(0, BlockStatus::NonTrimmed)->size, kCluster);
        EXPECT_EQ(map.Total(BlockStatus::BadSector), 0u) << "no sector is bad before it was read alone";
        // The good data on both sides is out after pass 1, but for the stretch the last skip covered.
        EXPECT_EQ(map.FindFrom(0, BlockStatus::Finished)->end(), badStart);
        EXPECT_EQ(map.Blocks().back().status, BlockStatus::Finished);
        EXPECT_LE(map.Blocks().back().pos, badEnd + largestSkip + kCluster);
    }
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
    // A disk that fails whole requests gives nothing of that sector; a 4 KiB disk nothing of its
    // physical sector.
    const std::uint64_t size = 64 * 512;
    const BadStretch bad { 5000, 700 };
    for (Failing failing : fixtures::kEveryFailing) {
        for (std::uint32_t retries : { 0u, 1u }) {
            SCOPED_TRACE(std::string(fixtures::Describe(failing)) + ", retries " + std::to_string(retries));
            FakeDisk disk(Pattern(size), { bad }, failing);
            MemoryImage image;
            RescueMap map(size);
            RunRescue(disk, image, map, retries);
            const BadStretch spoiled = fixtures::Spoiled(bad, failing, size);
            EXPECT_EQ(spoiled.offset + spoiled.length, failing == Failing::Physical4K ? 8192u : 6144u);
            EXPECT_TRUE(image.content == Zeroed(Pattern(size), { spoiled }));
            EXPECT_EQ(map.Total(BlockStatus::BadSector), spoiled.length);
            EXPECT_EQ(map.StatusAt(spoiled.offset - 1), BlockStatus::Finished);
            EXPECT_EQ(map.CountOf(BlockStatus::BadSector), 1u);
        }
    }
}
