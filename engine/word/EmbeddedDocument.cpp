/*
 * Finds compound files that hold a WordDocument stream inside a larger byte source and measures
 * how far each one reaches. FindEmbeddedDocuments reads the source in 1 MiB chunks and tests every
 * 512-byte boundary with CompoundRoom. It opens each candidate through a WindowSource bounded by
 * that room, then trims the extent with LastSectorInUse. After a find, the scan resumes at the
 * first boundary past the document.
 */
#include "engine/word/EmbeddedDocument.h"

#include "engine/word/Fib.h"

#include <algorithm>
#include <cstring>

namespace kessarin::word {

namespace {

constexpr std::uint8_t kSignature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
constexpr std::uint64_t kBoundary = 512;
// More sectors than this (1 GiB of 512-byte sectors) is no Word document: it bounds the
// tables read for one header.
constexpr std::uint64_t kMaxSectors = 1u << 21;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::size_t kScanChunk = 1 << 20;

std::uint16_t Get16(const std::uint8_t* at)
{
    return word::Read16({ at, 2 }, 0);
}

std::uint32_t Get32(const std::uint8_t* at)
{
    return word::Read32({ at, 4 }, 0);
}

} // namespace

std::optional<std::uint64_t> CompoundRoom(const std::uint8_t* header, std::uint64_t room)
{
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    const std::uint16_t major = Get16(header + 26);
    const std::uint16_t shift = Get16(header + 30);
    // The header must carry the byte-order mark 0xFFFE, major version 3 or 4, a sector shift of 9
    // or 12 and a mini sector shift of 6.
    if (Get16(header + 28) != 0xFFFE || (major != 3 && major != 4) || (shift != 9 && shift != 12)
        || Get16(header + 32) != 6)
        return std::nullopt;
    const std::uint64_t sectorSize = std::uint64_t { 1 } << shift;
    const std::uint64_t fatSectors = Get32(header + 44);
    // Each FAT sector addresses sectorSize/4 sectors. For example, a shift of 9 with 2 FAT sectors
    // gives 256 sectors, so the room is (256+1)*512 = 131584 bytes, capped by room.
    const std::uint64_t sectors = fatSectors * (sectorSize / 4);
    if (fatSectors == 0 || sectors > kMaxSectors)
        return std::nullopt;
    return std::min(room, (sectors + 1) * sectorSize);
}

std::uint64_t LastSectorInUse(const cfb::CompoundFile& file, const std::uint8_t* header)
{
    const std::vector<std::uint32_t>& fat = file.Fat();
    std::uint64_t last = 0;
    // FAT and DIFAT sectors count as used wherever they lie.
    for (std::uint64_t index = 0; index < fat.size(); ++index) {
        if (fat[index] == kFatSect || fat[index] == kDifSect)
            last = index;
    }
    // visited stops a chain that loops, or one that runs into a chain already walked.
    std::vector<bool> visited(fat.size(), false);
    auto walk = [&](std::uint32_t sector) {
        while (sector < fat.size() && !visited[sector]) {
            visited[sector] = true;
            last = std::max<std::uint64_t>(last, sector);
            sector = fat[sector];
        }
    };
    // Offset 48 starts the directory chain and offset 60 starts the mini FAT chain.
    walk(Get32(header + 48));
    walk(Get32(header + 60));
    for (const cfb::DirectoryEntry& entry : file.Directory()) {
        // The root entry's chain is the mini stream. Streams of 4096 bytes or more sit in regular
        // sectors; smaller ones live inside the mini stream.
        if (entry.type == 5 || (entry.type == 2 && entry.size >= 4096))
            walk(entry.startSector);
    }
    return last;
}

std::vector<EmbeddedDocument> FindEmbeddedDocuments(cfb::ByteSource& file, std::size_t most)
{
    std::vector<EmbeddedDocument> found;
    std::vector<std::uint8_t> chunk(kScanChunk);
    const std::uint64_t size = file.Size();
    for (std::uint64_t base = 0; base + kBoundary <= size && found.size() < most;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, size - base));
        if (!file.ReadAt(base, chunk.data(), count))
            break;
        std::uint64_t next = base + count;
        for (std::size_t at = 0; at + kBoundary <= count && found.size() < most; at += kBoundary) {
            std::optional<std::uint64_t> room = CompoundRoom(chunk.data() + at, size - base - at);
            if (!room)
                continue;
            // Bounding the window by the room keeps Open from reading past what the header can
            // address.
            WindowSource window(file, base + at, *room);
            auto compound = cfb::CompoundFile::Open(window);
            if (!compound || !compound->FindTopLevelStream("WordDocument"))
                continue;
            const std::uint64_t extent = std::min<std::uint64_t>(
                (LastSectorInUse(compound.value(), chunk.data() + at) + 2) * compound->SectorSize(), *room);
            found.push_back({ base + at, extent });
            // Its own sectors are not searched again.
            const std::uint64_t after = (base + at + extent + kBoundary - 1) / kBoundary * kBoundary;
            // If the extent ends beyond this chunk, the next chunk starts there. Otherwise at is
            // set one boundary short, so the loop's increment lands on it.
            if (after >= next) {
                next = after;
                break;
            }
            at = static_cast<std::size_t>(after - base) - kBoundary;
        }
        base = next;
    }
    return found;
}

WindowSource::WindowSource(cfb::ByteSource& source, std::uint64_t base, std::uint64_t size)
    : m_source(source)
    , m_base(base)
    , m_size(base >= source.Size() ? 0 : std::min(size, source.Size() - base))
{
}

bool WindowSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    // The test is written so that offset+count cannot overflow.
    if (offset > m_size || count > m_size - offset)
        return false;
    return m_source.ReadAt(m_base + offset, destination, count);
}

} // namespace kessarin::word
