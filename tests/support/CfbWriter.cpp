/*
 * Builds Compound File Binary images in memory for tests. Streams shorter than 4096 bytes go into
 * the mini stream in 64-byte mini sectors, and larger ones go into regular sectors of 512 bytes
 * (version 3) or 4096 bytes (version 4). BuildCompoundFile first counts the sectors for every
 * table, solving the FAT and DIFAT sizes together. It then places the tables before or after the
 * regular stream data, writes the data and chains, builds the directory tree, and fills the header
 * last. The CfbLayout out-parameter records the sector size, the FAT, directory and mini FAT
 * sectors, and each stream's start, so tests can inspect or damage them.
 */
#include "tests/support/CfbWriter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace kessarin::fixtures {

namespace {

// kFreeSector and kNoStream share the value 0xFFFFFFFF; the first is used in FAT entries and the
// second in directory links.
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMiniSectorSize = 64;
// Only streams strictly shorter than this go to the mini stream; a stream of exactly 4096 bytes
// takes regular sectors.
constexpr std::size_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kDirectoryEntrySize = 128;
// The header holds this many FAT sector numbers; any FAT sectors beyond that are listed in DIFAT
// sectors.
constexpr std::uint32_t kHeaderDifatEntries = 109;

// Stores the low 16 bits little-endian; higher bits of value are dropped.
void Put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Little-endian: the least significant byte comes first.
void Put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Put64(std::uint8_t* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Ceiling division: 65 bytes in 64-byte sectors gives 2, and 0 bytes gives 0. The result is
// narrowed to 32 bits.
std::uint32_t SectorsFor(std::uint64_t bytes, std::uint32_t sectorSize)
{
    return static_cast<std::uint32_t>((bytes + sectorSize - 1) / sectorSize);
}

// The format's name order: shorter names first, then by upper-cased UTF-16 units.
bool NameLess(const std::string& a, const std::string& b)
{
    // Length decides first, so "zz" sorts before "AAA".
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto ua = static_cast<unsigned char>(a[i]);
        auto ub = static_cast<unsigned char>(b[i]);
        // Only ASCII a to z are folded; bytes of 0x80 and above compare as they are.
        if (ua >= 'a' && ua <= 'z')
            ua = static_cast<unsigned char>(ua - 32);
        if (ub >= 'a' && ub <= 'z')
            ub = static_cast<unsigned char>(ub - 32);
        if (ua != ub)
            return ua < ub;
    }
    // Names that differ only in ASCII case compare equal.
    return false;
}

// Lays out a chain of count consecutive sectors starting at first in the FAT.
void Chain(std::vector<std::uint32_t>& fat, std::uint32_t first, std::uint32_t count)
{
    // The last sector of the chain gets kEndOfChain, and a count of 0 writes nothing. The caller
    // must size fat to reach first + count.
    for (std::uint32_t i = 0; i < count; ++i)
        fat[first + i] = (i + 1 < count) ? first + i + 1 : kEndOfChain;
}

} // namespace

// Throws away the layout, for callers that need only the bytes.
Bytes BuildCompoundFile(const std::vector<CfbStream>& streams, int majorVersion)
{
    CfbLayout layout;
    return BuildCompoundFile(streams, majorVersion, layout);
}

Bytes BuildCompoundFile(const std::vector<CfbStream>& streams, int majorVersion, CfbLayout& layout)
{
    // Defaults to placing the tables before the stream data.
    return BuildCompoundFile(streams, majorVersion, layout, CfbOrder::TablesFirst);
}

// File order: header, FAT, DIFAT, directory, mini FAT, mini stream, then the regular streams, so
// that cutting the file short damages stream data rather than the file's own tables; or the
// regular streams first and those tables after them.
Bytes BuildCompoundFile(
    const std::vector<CfbStream>& streams, int majorVersion, CfbLayout& layout, CfbOrder tablesOrder)
{
    // The version picks the sector size: 512 for 3 and 4096 for 4. entriesPerSector is the number
    // of 4-byte sector numbers that fit in one sector, so 128 or 1024.
    if (majorVersion != 3 && majorVersion != 4)
        throw std::invalid_argument("compound file version must be 3 or 4");
    const std::uint32_t sectorSize = majorVersion == 3 ? 512 : 4096;
    const std::uint32_t entriesPerSector = sectorSize / 4;
    // Clears the layout so that vectors from an earlier call do not keep growing through
    // push_back.
    layout = CfbLayout {};
    layout.sectorSize = sectorSize;

    // Mini stream: small streams, each rounded up to whole mini sectors.
    std::uint32_t miniSectors = 0;
    std::uint32_t regularDataSectors = 0;
    for (const CfbStream& stream : streams) {
        // The limit is 31 because the 64-byte name field at the start of an entry must also hold a
        // terminating UTF-16 zero after the name.
        if (stream.name.empty() || stream.name.size() > 31)
            throw std::invalid_argument("stream name must hold 1 to 31 characters");
        // For example, a 100-byte stream takes 2 mini sectors (128 bytes), and a 5000-byte stream
        // in version 3 takes 10 regular sectors.
        if (stream.data.size() < kMiniStreamCutoff)
            miniSectors += SectorsFor(stream.data.size(), kMiniSectorSize);
        else
            regularDataSectors += SectorsFor(stream.data.size(), sectorSize);
    }
    // The mini stream itself is stored in regular sectors, and the mini FAT holds 4 bytes per mini
    // sector.
    const std::uint64_t miniStreamSize = std::uint64_t { miniSectors } * kMiniSectorSize;
    const std::uint32_t miniStreamSectors = SectorsFor(miniStreamSize, sectorSize);
    const std::uint32_t miniFatSectors = SectorsFor(std::uint64_t { miniSectors } * 4, sectorSize);
    // There is one 128-byte entry per stream plus one for the root, so 3 streams need 512 bytes,
    // which is one version-3 sector.
    const std::uint32_t directorySectors
        = SectorsFor(std::uint64_t { streams.size() + 1 } * kDirectoryEntrySize, sectorSize);

    const std::uint32_t otherSectors
        = directorySectors + miniFatSectors + miniStreamSectors + regularDataSectors;
    std::uint32_t fatSectors = 0;
    std::uint32_t difatSectors = 0;
    // FAT and DIFAT sectors must be counted in the FAT too, so their counts depend on themselves;
    // the loop repeats until both stop changing. Each DIFAT sector lists entriesPerSector - 1 FAT
    // sectors. Example in version 3 with 200 other sectors: 200 needs 2 FAT sectors, then 202
    // still needs 2, so the loop stops.
    for (;;) {
        std::uint32_t total = otherSectors + fatSectors + difatSectors;
        std::uint32_t needFat = SectorsFor(std::uint64_t { total } * 4, sectorSize);
        std::uint32_t needDifat = needFat > kHeaderDifatEntries
            ? SectorsFor(needFat - kHeaderDifatEntries, entriesPerSector - 1)
            : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const std::uint32_t totalSectors = otherSectors + fatSectors + difatSectors;

    // With TablesLast the tables go after the regularDataSectors data sectors, and next is then
    // reset to 0 so the data is written from sector 0. With TablesFirst, next is left just after
    // the mini stream.
    std::uint32_t next = tablesOrder == CfbOrder::TablesLast ? regularDataSectors : 0;
    const std::uint32_t fatStart = next;
    next += fatSectors;
    const std::uint32_t difatStart = next;
    next += difatSectors;
    const std::uint32_t directoryStart = next;
    next += directorySectors;
    const std::uint32_t miniFatStart = next;
    next += miniFatSectors;
    const std::uint32_t miniStreamStart = next;
    next += miniStreamSectors;
    if (tablesOrder == CfbOrder::TablesLast)
        next = 0;

    // The FAT vector covers every slot of every FAT sector, which can be more than totalSectors;
    // slots past the used sectors stay kFreeSector.
    std::vector<std::uint32_t> fat(std::size_t { fatSectors } * entriesPerSector, kFreeSector);
    for (std::uint32_t i = 0; i < fatSectors; ++i) {
        // FAT and DIFAT sectors are marked in the FAT but not chained.
        fat[fatStart + i] = kFatSector;
        layout.fatSectors.push_back(fatStart + i);
    }
    for (std::uint32_t i = 0; i < difatSectors; ++i)
        fat[difatStart + i] = kDifatSector;
    Chain(fat, directoryStart, directorySectors);
    for (std::uint32_t i = 0; i < directorySectors; ++i)
        layout.directorySectors.push_back(directoryStart + i);
    Chain(fat, miniFatStart, miniFatSectors);
    for (std::uint32_t i = 0; i < miniFatSectors; ++i)
        layout.miniFatSectors.push_back(miniFatStart + i);
    // This is the mini stream's chain of regular sectors; its start goes into the root entry
    // below.
    Chain(fat, miniStreamStart, miniStreamSectors);

    // The header takes one sector's worth of bytes, so sector n begins at (n + 1) * sectorSize.
    // The zero fill also pads the tail of every partly used sector.
    const std::uint64_t fileSize = std::uint64_t { totalSectors + 1 } * sectorSize;
    Bytes file(fileSize, 0);
    auto sectorAt
        = [&](std::uint32_t sector) { return file.data() + std::uint64_t { sector + 1 } * sectorSize; };

    std::vector<std::uint32_t> miniFat(std::size_t { miniFatSectors } * entriesPerSector, kFreeSector);
    std::uint32_t nextMini = 0;
    for (const CfbStream& stream : streams) {
        const std::size_t size = stream.data.size();
        // An empty stream owns no sectors and records kEndOfChain as its start.
        if (size == 0) {
            layout.streamStarts.push_back(kEndOfChain);
        } else if (size < kMiniStreamCutoff) {
            std::uint32_t count = SectorsFor(size, kMiniSectorSize);
            layout.streamStarts.push_back(nextMini);
            Chain(miniFat, nextMini, count);
            std::uint64_t offset = std::uint64_t { nextMini } * kMiniSectorSize;
            std::memcpy(sectorAt(miniStreamStart) + offset, stream.data.data(), size);
            nextMini += count;
        } else {
            std::uint32_t count = SectorsFor(size, sectorSize);
            // Regular data takes consecutive sectors starting at next, with the rest of its last
            // sector left zero.
            layout.streamStarts.push_back(next);
            Chain(fat, next, count);
            std::memcpy(sectorAt(next), stream.data.data(), size);
            next += count;
        }
    }

    // Directory: the root, then the streams; the root's children form a balanced tree, all black.
    std::vector<std::uint32_t> order(streams.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting with NameLess and taking midpoints gives a binary search tree in name order. With
    // three streams, the middle name becomes the root and the other two become its left and right
    // children.
    std::sort(order.begin(), order.end(),
        [&](std::uint32_t a, std::uint32_t b) { return NameLess(streams[a].name, streams[b].name); });
    std::vector<std::uint32_t> left(streams.size(), kNoStream), right(streams.size(), kNoStream);
    // Returns the directory id of the subtree's root, or kNoStream for an empty range.
    std::function<std::uint32_t(std::size_t, std::size_t)> build = [&](std::size_t lo, std::size_t hi) {
        if (lo >= hi)
            return kNoStream;
        std::size_t mid = lo + (hi - lo) / 2;
        std::uint32_t node = order[mid];
        left[node] = build(lo, mid);
        right[node] = build(mid + 1, hi);
        return node + 1; // entry 0 is the root
    };
    const std::uint32_t treeRoot = build(0, order.size());

    std::uint8_t* directory = sectorAt(directoryStart);
    // Every entry slot in the directory sectors, unused ones included, first gets kNoStream in its
    // left, right and child link fields.
    for (std::uint32_t i = 0; i < directorySectors * sectorSize / kDirectoryEntrySize; ++i) {
        std::uint8_t* entry = directory + std::size_t { i } * kDirectoryEntrySize;
        Put32(entry + 68, kNoStream);
        Put32(entry + 72, kNoStream);
        Put32(entry + 76, kNoStream);
    }
    auto writeEntry
        = [&](std::uint32_t index, const std::string& name, std::uint8_t type, std::uint32_t leftId,
              std::uint32_t rightId, std::uint32_t child, std::uint32_t start, std::uint64_t size) {
              std::uint8_t* entry = directory + std::size_t { index } * kDirectoryEntrySize;
              // Each name byte is widened to one UTF-16 unit, so a byte above 0x7F becomes the
              // code point of the same value and is not decoded as UTF-8.
              for (std::size_t c = 0; c < name.size(); ++c)
                  Put16(entry + 2 * c, static_cast<unsigned char>(name[c]));
              // This is the length in bytes including the terminating zero: "Root Entry", with 10
              // characters, stores 22.
              Put16(entry + 64, static_cast<std::uint32_t>((name.size() + 1) * 2));
              entry[66] = type;
              entry[67] = 1; // black
              Put32(entry + 68, leftId);
              Put32(entry + 72, rightId);
              Put32(entry + 76, child);
              Put32(entry + 116, start);
              Put64(entry + 120, size);
          };
    // The root links to the tree and owns the mini stream; with no mini sectors its start is
    // kEndOfChain and its size is 0.
    writeEntry(0, "Root Entry", 5, kNoStream, kNoStream, treeRoot,
        miniSectors ? miniStreamStart : kEndOfChain, miniStreamSize);
    // Entry i + 1 describes streams[i] in input order, while the tree links follow name order.
    for (std::uint32_t i = 0; i < streams.size(); ++i)
        writeEntry(i + 1, streams[i].name, 2, left[i], right[i], kNoStream, layout.streamStarts[i],
            streams[i].data.size());

    // The tables are written only after every chain is set. Each table fills consecutive sectors,
    // so writing onward from its first sector covers all of them.
    for (std::size_t i = 0; i < miniFat.size(); ++i)
        Put32(sectorAt(miniFatStart) + 4 * i, miniFat[i]);
    for (std::size_t i = 0; i < fat.size(); ++i)
        Put32(sectorAt(fatStart) + 4 * i, fat[i]);

    // DIFAT: the first 109 FAT sectors in the header, the rest in a chain of DIFAT sectors.
    std::uint8_t* header = file.data();
    // Header slots past the last FAT sector get kFreeSector.
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i)
        Put32(header + 76 + 4 * i, i < fatSectors ? fatStart + i : kFreeSector);
    for (std::uint32_t d = 0; d < difatSectors; ++d) {
        std::uint8_t* sector = sectorAt(difatStart + d);
        // In version 3, DIFAT sector d lists FAT sectors from index 109 + 127 * d onward, and its
        // last slot names the next DIFAT sector or kEndOfChain.
        for (std::uint32_t i = 0; i + 1 < entriesPerSector; ++i) {
            std::uint32_t fatIndex = kHeaderDifatEntries + d * (entriesPerSector - 1) + i;
            Put32(sector + 4 * i, fatIndex < fatSectors ? fatStart + fatIndex : kFreeSector);
        }
        Put32(sector + 4 * (entriesPerSector - 1), d + 1 < difatSectors ? difatStart + d + 1 : kEndOfChain);
    }

    static const std::uint8_t signature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    std::memcpy(header, signature, 8);
    Put16(header + 24, 0x003E);
    Put16(header + 26, static_cast<std::uint32_t>(majorVersion));
    Put16(header + 28, 0xFFFE);
    // The sector size as a power of two: 9 gives 512 and 12 gives 4096. The 6 below likewise gives
    // the 64-byte mini sector.
    Put16(header + 30, majorVersion == 3 ? 9 : 12);
    Put16(header + 32, 6);
    // The directory sector count is written only for version 4; version 3 stores 0.
    Put32(header + 40, majorVersion == 3 ? 0 : directorySectors);
    Put32(header + 44, fatSectors);
    Put32(header + 48, directoryStart);
    Put32(header + 56, static_cast<std::uint32_t>(kMiniStreamCutoff));
    // The start of an optional table falls back to kEndOfChain when that table has no sectors.
    Put32(header + 60, miniFatSectors ? miniFatStart : kEndOfChain);
    Put32(header + 64, miniFatSectors);
    Put32(header + 68, difatSectors ? difatStart : kEndOfChain);
    Put32(header + 72, difatSectors);
    return file;
}

// Builds a zero-filled stream of exactly size bytes. It holds a 32-byte header with wIdent, nFib,
// flags, fcMin and fcMac stored little-endian at fixed offsets, followed by text copied at offset
// fcMin. The header is cut off when size is under 32, and text is clipped at size. A negative
// fcMin, or one at or past size, copies no text, and an fcMin below 32 lets text overwrite part of
// the header.
Bytes MakeWordStream(std::uint16_t wIdent, std::uint16_t nFib, std::int32_t fcMin, std::int32_t fcMac,
    const Bytes& text, std::size_t size, std::uint16_t flags)
{
    Bytes header(0x20, 0);
    Put16(header.data(), wIdent);
    Put16(header.data() + 2, nFib);
    Put16(header.data() + 0x0A, flags);
    Put32(header.data() + 0x18, static_cast<std::uint32_t>(fcMin));
    Put32(header.data() + 0x1C, static_cast<std::uint32_t>(fcMac));
    Bytes stream(size, 0);
    std::copy_n(header.begin(), std::min(size, header.size()), stream.begin());
    if (fcMin >= 0 && static_cast<std::size_t>(fcMin) < size) {
        auto start = static_cast<std::size_t>(fcMin);
        std::size_t count = std::min(text.size(), size - start);
        std::copy_n(text.begin(), count, stream.begin() + static_cast<std::ptrdiff_t>(start));
    }
    return stream;
}

// Copies the string's chars into a byte vector unchanged, with no terminator added.
Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace kessarin::fixtures
