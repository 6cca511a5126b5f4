// The medium's reads: its cache of blocks gives the very bytes and unknown sectors that reading
// the source directly gives, whatever was read before, and spares the source repeated reads.
#include "copier/RescueMap.h"
#include "copier/TolerantReader.h"
#include "disk/Medium.h"
#include "tests/copier/FakeDisk.h"
#include "tests/disk/DiskFixtures.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// The size of the blocks the Medium caches; the cases are laid out in multiples of it.
constexpr std::uint64_t kBlock = disk::Medium::kBlock;

struct Span {
    std::uint64_t offset;
    std::uint64_t count;
};

// Each case starts on a fresh disk, so its before reads decide exactly what the cache holds when
// read is checked.
struct CacheCase {
    const char* what;
    std::uint64_t size; // of the medium
    std::vector<BadStretch> bad; // sectors that never read
    std::vector<Span> before; // reads made first, filling the cache
    Span read; // the read checked
};

// The bytes a read without any cache gives: the tolerant reader straight over a fresh disk.
Bytes Uncached(const Bytes& data, const std::vector<BadStretch>& bad, Failing failing, Span span)
{
    FakeDisk disk(data, bad, failing);
    TolerantReader reader(disk);
    Bytes bytes(span.count, 0xEE);
    // Read returns how many bytes it gave, so resizing drops the 0xEE bytes it did not reach, such
    // as those past the medium's end.
    bytes.resize(reader.Read(span.offset, reinterpret_cast<std::byte*>(bytes.data()), span.count));
    return bytes;
}

// True when any bad stretch, as Spoiled makes it for this failing mode and medium size, shares at
// least one byte with span; both ranges are half-open.
bool Overlaps(const std::vector<BadStretch>& bad, Failing failing, std::uint64_t size, Span span)
{
    for (const BadStretch& stretch : bad) {
        const BadStretch spoiled = Spoiled(stretch, failing, size);
        if (spoiled.offset < span.offset + span.count && span.offset < spoiled.offset + spoiled.length)
            return true;
    }
    return false;
}

} // namespace

TEST(Medium, CachedReadsGiveWhatTheSourceGives)
{
    const std::uint64_t sector = 512;
    const std::uint64_t odd = 3 * kBlock + 5 * sector + 100; // neither whole blocks nor sectors
    const CacheCase cases[] = {
        { "inside one block, read twice", 4 * kBlock, {}, { { 1000, 512 } }, { 1000, 512 } },
        { "across a block's edge", 4 * kBlock, {}, { { kBlock - 512, 100 } }, { kBlock - 300, 700 } },
        { "across three blocks", 4 * kBlock, {}, { { kBlock + 7, 1 } }, { kBlock - 10, kBlock + 20 } },
        { "a whole block and more, past the cache", 4 * kBlock, {}, { { 0, 10 } }, { 100, 2 * kBlock } },
        { "the last bytes of a medium of no whole block", odd, {}, { { odd - 50, 10 } }, { odd - 700, 700 } },
        { "running past the end", odd, {}, { { 3 * kBlock, 10 } }, { odd - 300, 1000 } },
        { "starting past the end", odd, {}, {}, { odd + 10, 100 } },
        { "starting at the end", odd, {}, { { odd - 1, 1 } }, { odd, 100 } },
        { "a bad sector in a block read before", 4 * kBlock, { { kBlock + 4096, 512 } },
            { { kBlock, 512 } }, { kBlock + 4000, 1024 } },
        { "a bad sector read again", 4 * kBlock, { { 2048, 1024 } }, { { 2048, 512 }, { 0, 4096 } },
            { 2500, 200 } },
        { "a bad sector at the end", odd, { { odd / sector * sector, odd % sector } }, { { odd - 1000, 10 } },
            { odd - 600, 600 } },
        { "a bad sector across a block's edge", 4 * kBlock, { { 2 * kBlock - 512, 1024 } },
            { { 2 * kBlock - 2000, 10 } }, { 2 * kBlock - 1000, 2000 } },
        { "good bytes of a block that has a bad sector", 4 * kBlock, { { 3 * kBlock + 512, 512 } },
            { { 3 * kBlock + 600, 10 } }, { 3 * kBlock + 8192, 4096 } },
    };
    // Every failing mode of the fake disk is tried on every case, each with its own disk and
    // medium so that nothing cached carries over.
    for (const Failing failing : kEveryFailing) {
        for (const CacheCase& c : cases) {
            const Bytes data = Filler(c.size, 11);
            FakeDisk disk(data, c.bad, failing);
            disk::Medium medium(disk);
            for (const Span& span : c.before) {
                // What these reads return does not matter; only the blocks they leave cached do.
                Bytes ignored(span.count);
                medium.Read(span.offset, ignored.data(), span.count);
            }
            Bytes got(c.read.count, 0xEE);
            got.resize(medium.Read(c.read.offset, got.data(), c.read.count));
            const std::string what = std::string(c.what) + " (" + Describe(failing) + ")";
            EXPECT_EQ(got, Uncached(data, c.bad, failing, c.read)) << what;
            // Read in place, the same bytes, wherever they lie inside one block.
            const bool inOneBlock = c.read.count > 0 && c.read.offset + c.read.count <= c.size
                && c.read.offset / kBlock == (c.read.offset + c.read.count - 1) / kBlock;
            // Peek gives a pointer only for a non-empty span that lies wholly inside one block and
            // inside the medium, and otherwise null.
            const std::uint8_t* peeked = medium.Peek(c.read.offset, c.read.count);
            EXPECT_EQ(peeked != nullptr, inOneBlock) << what;
            if (peeked) {
                EXPECT_EQ(Bytes(peeked, peeked + c.read.count), got) << what;
            }
            // The span clipped to the medium; for "starting past the end", min(odd + 10, odd) =
            // odd, so 0 bytes are asked about.
            const std::uint64_t inside = std::min(c.read.count, c.size - std::min(c.read.offset, c.size));
            EXPECT_EQ(medium.HasUnknown(c.read.offset, inside), Overlaps(c.bad, failing, c.size, c.read))
                << what;
        }
    }
}

TEST(Medium, RepeatedSmallReadsOfARegionReadTheSourceOnce)
{
    const Bytes data = Filler(8 * kBlock, 5);
    FakeDisk disk(data);
    disk::Medium medium(disk);
    Bytes sector(512);
    // Three passes over blocks 1 and 2, sector by sector: each block comes from the source only on
    // its first touch, and the FakeDisk records every source read in reads.
    for (int pass = 0; pass < 3; ++pass) {
        for (std::uint64_t at = kBlock; at < 3 * kBlock; at += 512)
            medium.Read(at, sector.data(), sector.size());
    }
    EXPECT_EQ(disk.reads.size(), 2u);
}

TEST(Medium, BlocksPutOutOfTheCacheAreReadAgainAndGiveTheirOwnBytes)
{
    // The medium holds two blocks more than the cache keeps, so one pass must put two of them out.
    constexpr std::uint64_t kept = disk::Medium::kBlocksKept;
    const Bytes data = Filler((kept + 2) * kBlock, 13);
    FakeDisk disk(data);
    disk::Medium medium(disk);
    Bytes sector(512);
    // A pass over every block leaves the last ones kept: the first two went for them.
    for (std::uint64_t block = 0; block < kept + 2; ++block)
        medium.Read(block * kBlock + 1024, sector.data(), sector.size());
    // Each block's first touch is one source read.
    ASSERT_EQ(disk.reads.size(), kept + 2);
    struct Step {
        std::uint64_t block;
        bool fromSource; // read from the source again, else kept
    };
    // The expectations follow least-recently-used order, where each read makes its block the most
    // recent; block 2 is put out for block 0, and later block 4 for block 2 and block 5 for block
    // 1.
    const Step steps[] = {
        { 0, true }, // put out, and read in the place of block 2, used longest ago
        { kept + 1, false },
        { 3, false },
        { 2, true },
        { 0, false },
        { 1, true },
    };
    for (const Step& step : steps) {
        const std::size_t readsBefore = disk.reads.size();
        const std::uint64_t at = step.block * kBlock + 3000;
        ASSERT_EQ(medium.Read(at, sector.data(), sector.size()), sector.size());
        // A reused cache slot must give the new block's bytes, not those of the block it replaced.
        EXPECT_EQ(sector, Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                              data.begin() + static_cast<std::ptrdiff_t>(at + sector.size())))
            << "block " << step.block;
        EXPECT_EQ(disk.reads.size() - readsBefore, step.fromSource ? 1u : 0u) << "block " << step.block;
    }
}

TEST(Medium, ASectorTheMapCallsUnknownStaysUnknownInACachedBlock)
{
    const Bytes data = Filler(2 * kBlock, 9);
    FakeDisk disk(data);
    // The map calls the whole medium finished except one sector, which it marks bad, and the
    // Medium is given the map.
    RescueMap map(data.size());
    map.Mark(0, data.size(), BlockStatus::Finished);
    map.Mark(kBlock + 1024, 512, BlockStatus::BadSector);
    disk::Medium medium(disk, map);
    Bytes bytes(512);
    // The FakeDisk has no bad stretches, so the whole block reads from the source; the sector
    // stays unknown only because the map says so, while its neighbours on either side are known.
    medium.Read(kBlock, bytes.data(), bytes.size());
    EXPECT_TRUE(medium.HasUnknown(kBlock + 1024, 512));
    EXPECT_FALSE(medium.HasUnknown(kBlock, 1024));
    EXPECT_FALSE(medium.HasUnknown(kBlock + 1536, 512));
}
