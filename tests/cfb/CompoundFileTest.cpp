/*
 * Builds compound files with the test writer, reads streams back through ReadCompoundStream and
 * ProbeWordVersion, then damages chosen bytes to see each routine refuse, throw or carry on.
 * BuildCompoundFile fills a CfbLayout with the places it used for FAT, mini FAT and directory
 * sectors and each stream's first sector, and the offset helpers turn those into byte positions to
 * patch. Refused input leaves the destination as it was, while damaged streams throw KessarinError
 * and probe 0. The probe is checked against a version computed from a full read, on built files
 * and on a real corpus when one is present.
 */
#include "engine/cfb/CompoundFile.h"
#include "engine/DocFileUnit.h"
#include "platform/Errors.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace kessarin {
namespace {

using fixtures::Bytes;
using fixtures::CfbLayout;
using fixtures::CfbStream;

// The FAT values for a chain's last sector and for a free sector, written into entries to cut or
// break chains.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;

// One linear congruential step per byte, keeping the top byte of the state. Different seeds give
// different streams, so a misplaced sector shows up as a mismatch.
Bytes Pattern(std::size_t size, std::uint32_t seed = 1)
{
    Bytes bytes(size);
    std::uint32_t state = seed;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// Pattern bytes whose first four are replaced by the given head, clipped when size is under 4. The
// default head has 0xA5 second and 0xC1 0x00 after it, which the probe answers 2 for.
Bytes WordStream(std::size_t size, std::uint8_t b0 = 0xEC, std::uint8_t b1 = 0xA5, std::uint8_t b2 = 0xC1,
    std::uint8_t b3 = 0x00)
{
    Bytes bytes = Pattern(size);
    const std::uint8_t head[4] = { b0, b1, b2, b3 };
    std::memcpy(bytes.data(), head, std::min<std::size_t>(4, size));
    return bytes;
}

Bytes Contents(TMemoryStream& stream)
{
    auto* data = reinterpret_cast<const std::uint8_t*>(stream.Data());
    return Bytes(data, data + stream.Size());
}

// Writes value over four bytes at offset, least significant byte first, which is the byte order of
// every number in the format.
void Put32(Bytes& file, std::uint64_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[offset + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t SectorOffset(const CfbLayout& layout, std::uint32_t sector)
{
    // Sector n starts after the header's sector-sized slot: with 512-byte sectors, sector 0 is at
    // byte 512 and sector 3 at byte 2048.
    return std::uint64_t { sector + 1 } * layout.sectorSize;
}

std::uint64_t FatEntryOffset(const CfbLayout& layout, std::uint32_t sector)
{
    // Each FAT sector holds sectorSize / 4 entries. With 512-byte sectors, sector 300's entry is
    // in FAT sector 2, at byte 4 * 44 = 176 within it.
    std::uint32_t perSector = layout.sectorSize / 4;
    return SectorOffset(layout, layout.fatSectors[sector / perSector]) + 4u * (sector % perSector);
}

std::uint64_t MiniFatEntryOffset(const CfbLayout& layout, std::uint32_t miniSector)
{
    // The same arithmetic applied to the mini FAT's sectors, indexed by mini sector.
    std::uint32_t perSector = layout.sectorSize / 4;
    return SectorOffset(layout, layout.miniFatSectors[miniSector / perSector])
        + 4u * (miniSector % perSector);
}

// Directory entry index (0 = root) as laid out by the writer: contiguous directory sectors.
std::uint64_t DirectoryEntryOffset(const CfbLayout& layout, std::uint32_t index)
{
    // Entries are 128 bytes each and the writer's directory is contiguous, so entry 4 lies 512
    // bytes past the start of the first directory sector.
    return SectorOffset(layout, layout.directorySectors[0]) + 128u * index;
}

class CompoundFileTest : public ::testing::Test {
protected:
    // Writes bytes under name in the fixture's temporary folder and returns the path.
    std::string Write(const Bytes& bytes, const std::string& name = "doc.doc")
    {
        std::string path = m_dir.file(name);
        fixtures::WriteFile(path, bytes);
        return path;
    }

    fixtures::TempDir m_dir;
};

TEST_F(CompoundFileTest, ReadsEveryStreamBackExactly)
{
    // Mini-stream and regular sizes around the cutoff and sector edges, in both versions.
    const std::vector<std::size_t> sizes = { 0, 1, 63, 64, 65, 2000, 4095, 4096, 4097, 100000 };
    // Sizes 63 to 65 sit on the 64-byte mini sector edge, 4095 to 4097 on the 4096-byte cutoff
    // between mini and regular streams, and 100000 makes a long regular chain.
    for (int version : { 3, 4 }) {
        std::vector<CfbStream> streams;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            streams.push_back(
                { "Stream" + std::to_string(i), Pattern(sizes[i], static_cast<std::uint32_t>(i + 7)) });
        std::string path = Write(fixtures::BuildCompoundFile(streams, version));
        for (const CfbStream& stream : streams) {
            SCOPED_TRACE("version " + std::to_string(version) + ", " + stream.name);
            TMemoryStream dest;
            ASSERT_TRUE(ReadCompoundStream(path, stream.name, dest));
            EXPECT_EQ(Contents(dest), stream.data);
            // A full read leaves the destination's position at its end.
            EXPECT_EQ(dest.Position(), dest.Size());
        }
    }
}

TEST_F(CompoundFileTest, ReadsAStreamWhoseFatNeedsDifatSectors)
{
    // 8 MB in 512-byte sectors needs more than the header's 109 FAT sectors.
    Bytes big = Pattern(8u << 20);
    CfbLayout layout;
    std::string path = Write(fixtures::BuildCompoundFile({ { "WordDocument", big } }, 3, layout));
    // At least 8 MiB / 512 = 16384 sectors, at 128 entries per FAT sector, need 128 FAT sectors,
    // more than the header can list.
    ASSERT_GT(layout.fatSectors.size(), 109u);
    TMemoryStream dest;
    ASSERT_TRUE(ReadCompoundStream(path, "WordDocument", dest));
    EXPECT_TRUE(Contents(dest) == big);

    // A wrong count of DIFAT sectors in the header does not hide the chain.
    Bytes file = fixtures::ReadFile(path);
    // Header offset 72 holds the DIFAT sector count; the reader must still return the whole stream
    // when it reads 0.
    Put32(file, 72, 0);
    path = Write(file, "count.doc");
    TMemoryStream again;
    ASSERT_TRUE(ReadCompoundStream(path, "WordDocument", again));
    EXPECT_TRUE(Contents(again) == big);
}

TEST_F(CompoundFileTest, AppendsAtDestinationPosition)
{
    Bytes stream = Pattern(2000);
    std::string path = Write(fixtures::BuildCompoundFile({ { "WordDocument", stream } }));
    TMemoryStream dest;
    Bytes before = fixtures::ToBytes("0123456789");
    dest.WriteBuffer(before.data(), 10);
    ASSERT_TRUE(ReadCompoundStream(path, "WordDocument", dest));
    // The 10 bytes already there plus the 2000 read make 2010, appended after the existing bytes
    // rather than written over them.
    ASSERT_EQ(dest.Size(), 2010);
    EXPECT_EQ(dest.Position(), 2010);
    Bytes expected = before;
    expected.insert(expected.end(), stream.begin(), stream.end());
    EXPECT_EQ(Contents(dest), expected);
}

TEST_F(CompoundFileTest, FindsNamesAsTheFormatComparesThem)
{
    // Enough siblings for a tree several levels deep, names of mixed length and case.
    std::vector<CfbStream> streams;
    for (const char* name : { "1Table", "Data", "WordDocument", "\x05SummaryInformation", "CompObj",
             "ObjectPool", "a", "zz", "Macros", "0Table", "b" })
        streams.push_back({ name, fixtures::ToBytes(name) });
    std::string path = Write(fixtures::BuildCompoundFile(streams));
    for (const CfbStream& stream : streams) {
        TMemoryStream dest;
        ASSERT_TRUE(ReadCompoundStream(path, stream.name, dest)) << stream.name;
        EXPECT_EQ(Contents(dest), stream.data);
    }
    TMemoryStream dest;
    // Names match without regard to case. A prefix of a name does not match, and the root entry is
    // not a stream that can be read.
    EXPECT_TRUE(ReadCompoundStream(path, "WORDDOCUMENT", dest));
    EXPECT_TRUE(ReadCompoundStream(path, "worddocument", dest));
    EXPECT_FALSE(ReadCompoundStream(path, "WordDocumen", dest));
    EXPECT_FALSE(ReadCompoundStream(path, "Root Entry", dest));
}

TEST_F(CompoundFileTest, RefusesWhatIsNotACompoundDocument)
{
    CfbLayout layout;
    Bytes compound = fixtures::BuildCompoundFile({ { "WordDocument", WordStream(5000) } }, 3, layout);
    Bytes badSectorShift = compound;
    // Header byte 30 is the sector shift and byte 32 the mini sector shift; the format allows only
    // 9 or 12 for the first and 6 for the second.
    badSectorShift[30] = 10;
    Bytes badMiniShift = compound;
    badMiniShift[32] = 7;
    Bytes noRoot = compound;
    // Byte 66 of a directory entry is its object type, and 0 marks the root's entry as
    // unallocated.
    noRoot[DirectoryEntryOffset(layout, 0) + 66] = 0;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        { "empty", {} },
        { "plain text", fixtures::ToBytes("Just some text, not a compound document at all.\r\n") },
        { "shorter than a header", Bytes(compound.begin(), compound.begin() + 300) },
        { "signature only", Bytes(compound.begin(), compound.begin() + 512) },
        { "sector shift 10", badSectorShift },
        { "mini sector shift 7", badMiniShift },
        { "no root entry", noRoot },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write(c.bytes);
        TMemoryStream dest;
        // The three bytes already in the destination must stay, with the position after them,
        // whenever a file is refused.
        dest.WriteBuffer("abc", 3);
        EXPECT_FALSE(ReadCompoundStream(path, "WordDocument", dest));
        EXPECT_EQ(dest.Size(), 3);
        EXPECT_EQ(dest.Position(), 3);
        EXPECT_EQ(ProbeWordVersion(path), 0);
    }
    TMemoryStream dest;
    // A missing path and a folder path are refused in the same way as bad contents.
    EXPECT_FALSE(ReadCompoundStream(m_dir.file("missing.doc"), "WordDocument", dest));
    EXPECT_FALSE(ReadCompoundStream(m_dir.path(), "WordDocument", dest));
    EXPECT_EQ(ProbeWordVersion(m_dir.path()), 0);
    EXPECT_EQ(dest.Size(), 0);
}

TEST_F(CompoundFileTest, NeverBlocksOnAFifo)
{
    std::string path = m_dir.file("pipe");
    // Opening a FIFO for reading blocks until a writer appears, so these calls must return without
    // waiting on one.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    TMemoryStream dest;
    EXPECT_FALSE(ReadCompoundStream(path, "WordDocument", dest));
    EXPECT_EQ(ProbeWordVersion(path), 0);
}

TEST_F(CompoundFileTest, WithoutWordDocumentStream)
{
    // The only streams here have other names, one of them carrying the head the probe would
    // accept.
    std::string path = Write(
        fixtures::BuildCompoundFile({ { "Workbook", WordStream(6000) }, { "CompObj", Pattern(80) } }));
    TMemoryStream dest;
    EXPECT_FALSE(ReadCompoundStream(path, "WordDocument", dest));
    EXPECT_EQ(dest.Size(), 0);
    EXPECT_EQ(ProbeWordVersion(path), 0);
    // A storage of that name is no stream either.
    CfbLayout layout;
    Bytes withStorage = fixtures::BuildCompoundFile({ { "WordDocument", WordStream(6000) } }, 3, layout);
    // Type 1 makes the WordDocument entry a storage, which the lookup must not treat as the
    // stream.
    withStorage[DirectoryEntryOffset(layout, 1) + 66] = 1;
    path = Write(withStorage, "storage.doc");
    EXPECT_FALSE(ReadCompoundStream(path, "WordDocument", dest));
    EXPECT_EQ(ProbeWordVersion(path), 0);
}

TEST_F(CompoundFileTest, ProbeClassifiesTheFirstFourBytes)
{
    struct Case {
        std::uint8_t head[4];
        std::size_t size;
        std::uint8_t expected;
    };
    // Expected values follow the rule the corpus test recomputes. The first byte is ignored. A
    // second byte other than 0xA5 gives 0. Otherwise bytes 2 and 3, read little-endian, give 1
    // below 105 and 2 from 105 up, so 0x68 gives 1 and 0x69 gives 2. Four bytes are too few; five
    // are enough.
    const Case cases[] = {
        { { 0xEC, 0xA5, 0x68, 0x00 }, 2000, 1 },
        { { 0xEC, 0xA5, 0x69, 0x00 }, 2000, 2 },
        { { 0xDC, 0xA5, 0x65, 0x00 }, 2000, 1 },
        { { 0x00, 0xA5, 0xC1, 0x00 }, 2000, 2 },
        { { 0xEC, 0xA5, 0xFF, 0xFF }, 2000, 2 },
        { { 0xEC, 0xA4, 0xC1, 0x00 }, 2000, 0 },
        { { 0xEC, 0xA5, 0xC1, 0x00 }, 4, 0 },
        { { 0xEC, 0xA5, 0xC1, 0x00 }, 5, 2 },
        { { 0xEC, 0xA5, 0x68, 0x00 }, 9000, 1 },
        { { 0xEC, 0xA5, 0xC1, 0x00 }, 9000, 2 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each head is tried in both versions and written under its own file name.
        for (int version : { 3, 4 }) {
            Bytes stream = WordStream(c.size, c.head[0], c.head[1], c.head[2], c.head[3]);
            std::string path = Write(fixtures::BuildCompoundFile({ { "WordDocument", stream } }, version),
                "probe" + std::to_string(n++) + ".doc");
            EXPECT_EQ(ProbeWordVersion(path), c.expected) << "version " << version;
        }
    }
}

// Each damage leaves the stream findable but its bytes undeliverable: the read throws (after
// saying the stream is there), and the probe answers 0 although the first bytes are intact.
TEST_F(CompoundFileTest, DamagedStreamsThrowAndProbeZero)
{
    struct Case {
        const char* name;
        std::size_t streamSize;
        int version;
        std::function<void(Bytes&, const CfbLayout&)> damage;
    };
    // Offsets patched below: 120 and 124 of a directory entry are the low and high halves of its
    // size. A version 3 reader uses only the low half, so 0xFFFFFF00 claims nearly 4 GB, while
    // 0x100 in the high half adds 1 TiB. Header offset 76 starts the FAT sector list, and 60 is
    // the first mini FAT sector. The root's size at 120 is the mini stream's, and 640 bytes cannot
    // hold 2000.
    const std::vector<Case> cases = {
        { "regular chain loops", 20000, 3,
            [](Bytes& f, const CfbLayout& l) {
                // The FAT entry of the sector five past the stream's start points back to the
                // start, closing a loop.
                Put32(f, FatEntryOffset(l, l.streamStarts[0] + 5), l.streamStarts[0]);
            } },
        { "regular chain points to itself", 20000, 4,
            [](Bytes& f, const CfbLayout& l) {
                Put32(f, FatEntryOffset(l, l.streamStarts[0]), l.streamStarts[0]);
            } },
        { "chain shorter than the size", 20000, 3,
            [](Bytes& f, const CfbLayout& l) {
                // Ending the chain after four 512-byte sectors leaves 2048 bytes against a size of
                // 20000.
                Put32(f, FatEntryOffset(l, l.streamStarts[0] + 3), kEndOfChain);
            } },
        { "chain runs into a free sector", 20000, 3,
            [](Bytes& f, const CfbLayout& l) {
                Put32(f, FatEntryOffset(l, l.streamStarts[0] + 3), kFreeSector);
            } },
        { "truncated file", 20000, 3, [](Bytes& f, const CfbLayout&) { f.resize(f.size() - 3000); } },
        { "truncated v4 file", 20000, 4, [](Bytes& f, const CfbLayout&) { f.resize(f.size() - 5000); } },
        { "sector beyond the end", 20000, 3,
            [](Bytes& f, const CfbLayout& l) {
                // Points the chain at a sector index far past the file's end.
                Put32(f, FatEntryOffset(l, l.streamStarts[0]), 0x00FFFFFF);
            } },
        { "size claims 4 GB (v3 low half)", 20000, 3,
            [](Bytes& f, const CfbLayout& l) { Put32(f, DirectoryEntryOffset(l, 1) + 120, 0xFFFFFF00); } },
        { "size claims 1 TB (v4)", 20000, 4,
            [](Bytes& f, const CfbLayout& l) { Put32(f, DirectoryEntryOffset(l, 1) + 124, 0x100); } },
        { "second FAT sector lost", 100000, 3,
            [](Bytes& f, const CfbLayout&) { Put32(f, 76 + 4, 0x0FFFFFFF); } },
        { "mini chain loops", 2000, 3,
            [](Bytes& f, const CfbLayout& l) {
                // The mini chain two mini sectors in points back to its start; 2000 bytes keep the
                // stream under the mini cutoff.
                Put32(f, MiniFatEntryOffset(l, l.streamStarts[0] + 2), l.streamStarts[0]);
            } },
        { "mini chain shorter than the size", 2000, 4,
            [](Bytes& f, const CfbLayout& l) {
                Put32(f, MiniFatEntryOffset(l, l.streamStarts[0]), kEndOfChain);
            } },
        { "mini FAT sector lost", 2000, 3, [](Bytes& f, const CfbLayout&) { Put32(f, 60, 0x0FFFFFFF); } },
        { "mini stream shorter than the stream", 2000, 3,
            [](Bytes& f, const CfbLayout& l) { Put32(f, DirectoryEntryOffset(l, 0) + 120, 640); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CfbLayout layout;
        Bytes file = fixtures::BuildCompoundFile(
            { { "WordDocument", WordStream(c.streamSize) } }, c.version, layout);
        c.damage(file, layout);
        std::string path = Write(file);
        TMemoryStream dest;
        dest.WriteBuffer("abc", 3);
        EXPECT_THROW(ReadCompoundStream(path, "WordDocument", dest), KessarinError);
        // Some bytes may be written before the throw, but never more than the stream's size.
        EXPECT_LE(dest.Size(), 3 + static_cast<std::int64_t>(c.streamSize));
        EXPECT_EQ(ProbeWordVersion(path), 0);
    }
}

TEST_F(CompoundFileTest, SurvivesADamagedDirectoryTree)
{
    std::vector<CfbStream> streams;
    for (const char* name : { "Alpha", "Beta", "Gamma", "Delta", "WordDocument", "Epsilon", "Zeta" })
        streams.push_back({ name, WordStream(600) });
    CfbLayout layout;
    Bytes good = fixtures::BuildCompoundFile(streams, 3, layout);

    // Every child's links point back at the root's first child: the tree loops.
    Bytes looping = good;
    // Offset 76 of an entry is its child, and offsets 68 and 72 are its left and right siblings.
    std::uint64_t rootChildOffset = DirectoryEntryOffset(layout, 0) + 76;
    std::uint32_t first = good[rootChildOffset];
    for (std::uint32_t i = 1; i <= streams.size(); ++i) {
        Put32(looping, DirectoryEntryOffset(layout, i) + 68, first);
        Put32(looping, DirectoryEntryOffset(layout, i) + 72, first);
    }
    std::string path = Write(looping);
    TMemoryStream dest;
    EXPECT_FALSE(ReadCompoundStream(path, "Missing", dest));
    EXPECT_EQ(dest.Size(), 0);

    // Out of order but intact links: the stream is still found by visiting every child.
    Bytes shuffled = good;
    for (std::uint32_t i = 1; i <= streams.size(); ++i) {
        // The links now form a single list through left siblings in entry order, 1 to 7, ignoring
        // the name order the format's tree expects.
        Put32(shuffled, DirectoryEntryOffset(layout, i) + 68, i + 1 <= streams.size() ? i + 1 : 0xFFFFFFFF);
        Put32(shuffled, DirectoryEntryOffset(layout, i) + 72, 0xFFFFFFFF);
    }
    Put32(shuffled, rootChildOffset, 1);
    path = Write(shuffled, "shuffled.doc");
    for (const CfbStream& stream : streams) {
        TMemoryStream out;
        EXPECT_TRUE(ReadCompoundStream(path, stream.name, out)) << stream.name;
        EXPECT_EQ(Contents(out), stream.data);
    }
    EXPECT_EQ(ProbeWordVersion(path), 2);

    // Links past the directory's end are ignored, not followed.
    Bytes wild = good;
    // 0x7FFFFFFF lies far past the few directory entries the file has.
    Put32(wild, rootChildOffset, 0x7FFFFFFF);
    path = Write(wild, "wild.doc");
    EXPECT_FALSE(ReadCompoundStream(path, "WordDocument", dest));
    EXPECT_EQ(ProbeWordVersion(path), 0);

    // A directory chain that loops onto itself ends after one pass.
    Bytes directoryLoop = good;
    // The FAT entry of the last directory sector now points to the first, making the directory
    // chain circular.
    Put32(directoryLoop, FatEntryOffset(layout, layout.directorySectors.back()), layout.directorySectors[0]);
    path = Write(directoryLoop, "dirloop.doc");
    EXPECT_TRUE(ReadCompoundStream(path, "WordDocument", dest));
}

TEST_F(CompoundFileTest, ParsesAByteBuffer)
{
    // The entry points a fuzzer calls: no file involved.
    Bytes stream = Pattern(5000);
    Bytes file = fixtures::BuildCompoundFile({ { "WordDocument", stream } }, 4);
    cfb::MemorySource source(file.data(), file.size());
    // Open and ReadStream return results checked with ok(), and FindTopLevelStream returns an
    // optional entry, so no path is needed.
    auto compound = cfb::CompoundFile::Open(source);
    ASSERT_TRUE(compound.ok());
    auto entry = compound->FindTopLevelStream("WordDocument");
    ASSERT_TRUE(entry.has_value());
    TMemoryStream dest;
    ASSERT_TRUE(compound->ReadStream(*entry, dest).ok());
    EXPECT_EQ(Contents(dest), stream);
}

TEST(CompoundFileRealCorpus, BothRoutinesFinishOnEveryFile)
{
    // The files come from a folder outside the build; when it is absent the test is skipped, not
    // failed.
    std::vector<std::string> files = fixtures::RealCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "real corpus folder absent";
    int readable = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::uint8_t version = ProbeWordVersion(path);
        EXPECT_LE(version, 2);
        TMemoryStream dest;
        bool opened = false;
        bool threw = false;
        try {
            opened = ReadCompoundStream(path, "WordDocument", dest);
        } catch (const KessarinError&) {
            threw = true;
        }
        // The probe answers as a full copy would.
        if (version != 0) {
            EXPECT_TRUE(opened);
            EXPECT_FALSE(threw);
            ++readable;
        }
        if (opened && !threw && dest.Size() > 4) {
            auto* data = reinterpret_cast<const std::uint8_t*>(dest.Data());
            // Recomputes the probe's answer from the stream read in full: 0 unless byte 1 is 0xA5,
            // otherwise 1 when bytes 2 and 3 read little-endian are under 105, and 2 when they are
            // not.
            std::uint8_t expected = data[1] != 0xA5 ? 0 : ((data[2] | (data[3] << 8)) < 105 ? 1 : 2);
            EXPECT_EQ(version, expected);
        }
    }
    // At least one corpus file must be readable, or the probe was never checked against a full
    // read.
    EXPECT_GT(readable, 0);
}

} // namespace
} // namespace kessarin
