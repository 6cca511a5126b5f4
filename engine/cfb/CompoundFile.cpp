/*
 * Reads the compound-file format over a ByteSource. Open reads the 512-byte header, loads the FAT
 * through the header's DIFAT entries and the DIFAT chain, and then loads the directory; OpenTables
 * stops after the FAT and accepts a signature with up to two bytes changed. Streams are located,
 * not copied: PlanStream turns a directory entry into a StreamPlan of file extents. Streams of
 * 4096 bytes or more go through the FAT; smaller ones go through the mini FAT and the root's mini
 * stream, which are loaded on first need. ReadStream and ReadPrefix then read those extents, and
 * every chain walk is bounded by the sector count and a visited set.
 */
#include "engine/cfb/CompoundFile.h"

#include <algorithm>
#include <cstring>

namespace kessarin::cfb {

namespace {

constexpr std::uint8_t kSignature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
constexpr std::uint32_t kHeaderSize = 512;
// The header itself holds the first 109 FAT sector numbers, from byte 76 on; any further ones are
// in DIFAT sectors.
constexpr std::uint32_t kHeaderDifatEntries = 109;
// Sector numbers above this are markers, not places; ReadHeader also caps the sector count at this
// value, so no marker can pass a sector < m_sectorCount test.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kMiniSectorShift = 6;
constexpr std::uint32_t kMiniSectorSize = 1u << kMiniSectorShift;
constexpr std::uint64_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kDirectoryEntrySize = 128;
constexpr std::uint8_t kTypeStream = 2;
constexpr std::uint8_t kTypeRoot = 5;

// These assemble little-endian values byte by byte, so the host's byte order does not matter.
std::uint16_t Get16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t Get32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8)
        | (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::uint64_t Get64(const std::uint8_t* at)
{
    return static_cast<std::uint64_t>(Get32(at)) | (static_cast<std::uint64_t>(Get32(at + 4)) << 32);
}

// Simple upper-casing of the scripts directory names are written in; enough for the ASCII names
// looked up here, whose matches can only be ASCII or their Latin-1 look-alikes.
char16_t UpperUnit(char16_t unit)
{
    // Lower-case letters move down by 0x20: ASCII, Latin-1 0xE0..0xFE except 0xF7, Greek
    // 0x3B1..0x3C9 except final sigma 0x3C2, and Cyrillic 0x430..0x44F. So 'a' 0x61 becomes 0x41.
    // In addition, 0x450..0x45F become 0x400..0x40F, and 0xFF becomes 0x178.
    if ((unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7)
        || (unit >= 0x3B1 && unit <= 0x3C9 && unit != 0x3C2) || (unit >= 0x430 && unit <= 0x44F))
        return static_cast<char16_t>(unit - 0x20);
    if (unit >= 0x450 && unit <= 0x45F)
        return static_cast<char16_t>(unit - 0x50);
    if (unit == 0xFF)
        return 0x178;
    return unit;
}

// Adds [offset, offset + length) to the plan, joining it to the previous piece when they touch.
void AddExtent(StreamPlan& plan, std::uint64_t offset, std::uint64_t length)
{
    // Sectors 3 and 4 of a 512-byte file start at 2048 and 2560, so they join into one extent at
    // 2048 of length 1024.
    if (!plan.extents.empty()) {
        Extent& last = plan.extents.back();
        if (last.offset + last.length == offset) {
            last.length += length;
            return;
        }
    }
    plan.extents.push_back({ offset, length });
}

// The default offset of all ones becomes -1 through the cast and marks an error with no file
// position.
ParseError Broken(const std::string& message, std::uint64_t offset = static_cast<std::uint64_t>(-1))
{
    return ParseError { message, static_cast<std::int64_t>(offset) };
}

} // namespace

// Orders names the way the directory's sibling tree is ordered: by length first, then unit by unit
// after UpperUnit. So "Z" sorts before "AA", and "abc" equals "ABC".
int CompareNames(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t ua = UpperUnit(a[i]);
        char16_t ub = UpperUnit(b[i]);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    return 0;
}

Result<CompoundFile> CompoundFile::Open(ByteSource& source)
{
    CompoundFile file(source);
    // Each step uses the previous one: LoadFat sizes itself from the header's fields, and
    // LoadDirectory walks its chain through the FAT.
    if (auto header = file.ReadHeader(false); !header)
        return header.error();
    if (auto fat = file.LoadFat(); !fat)
        return fat.error();
    if (auto directory = file.LoadDirectory(); !directory)
        return directory.error();
    return file;
}

Result<CompoundFile> CompoundFile::OpenTables(ByteSource& source)
{
    CompoundFile file(source);
    // Only the header and the FAT are loaded here, and the signature may differ in up to two
    // bytes.
    if (auto header = file.ReadHeader(true); !header)
        return header.error();
    if (auto fat = file.LoadFat(); !fat)
        return fat.error();
    return file;
}

Result<bool> CompoundFile::ReadHeader(bool signatureMayBeDamaged)
{
    m_fileSize = m_source->Size();
    // A file shorter than the 512-byte header is refused before anything is read.
    if (m_fileSize < kHeaderSize)
        return Broken("file shorter than a compound file header");
    std::uint8_t header[kHeaderSize];
    if (!m_source->ReadAt(0, header, kHeaderSize))
        return Broken("cannot read the header", 0);
    // A search for lost streams takes a signature with a byte or two changed when the fields
    // after it agree.
    int changed = 0;
    // Counts the signature bytes that differ: Open allows none, OpenTables up to two.
    for (std::size_t i = 0; i < sizeof kSignature; ++i)
        changed += header[i] != kSignature[i];
    if (changed > (signatureMayBeDamaged ? 2 : 0))
        return Broken("no compound file signature", 0);
    std::uint16_t major = Get16(header + 26);
    m_sectorShift = Get16(header + 30);
    // Only shifts 9 and 12 pass, that is sectors of 512 or 4096 bytes.
    if ((major != 3 && major != 4) || (m_sectorShift != 9 && m_sectorShift != 12))
        return Broken("unknown version or sector size", 26);
    if (Get16(header + 32) != kMiniSectorShift || Get32(header + 56) != kMiniStreamCutoff)
        return Broken("unknown mini sector size or mini stream cutoff", 32);
    m_sectorSize = 1u << m_sectorShift;
    // Version 3 files may leave junk in the high half of a stream size; only the low half counts.
    m_sizesHave32Bits = m_sectorShift == 9;
    // Sector n starts at (n + 1) * sector size; a partial last sector still counts.
    std::uint64_t body = m_fileSize > m_sectorSize ? m_fileSize - m_sectorSize : 0;
    m_sectorCount = static_cast<std::uint32_t>(
        std::min<std::uint64_t>((body + m_sectorSize - 1) >> m_sectorShift, kMaxRegularSector));
    // These are kept as read; each use bounds them by m_sectorCount.
    m_fatSectorCount = Get32(header + 44);
    m_firstDirectorySector = Get32(header + 48);
    m_firstMiniFatSector = Get32(header + 60);
    m_firstDifatSector = Get32(header + 68);
    m_headerDifat.resize(kHeaderDifatEntries);
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i)
        m_headerDifat[i] = Get32(header + 76 + 4 * i);
    return true;
}

std::uint64_t CompoundFile::SectorOffset(std::uint32_t sector) const
{
    // Sector 0 starts right after the header, at 512 with shift 9; sector 3 starts at 2048.
    return (static_cast<std::uint64_t>(sector) + 1) << m_sectorShift;
}

bool CompoundFile::ReadSector(std::uint32_t sector, std::uint8_t* destination)
{
    // Only whole sectors are read here, so a partial last sector fails; PlanRegular and PlanMini
    // accept partial extents on their own terms.
    if (sector >= m_sectorCount)
        return false;
    std::uint64_t offset = SectorOffset(sector);
    if (offset + m_sectorSize > m_fileSize)
        return false;
    return m_source->ReadAt(offset, destination, m_sectorSize);
}

// The FAT sectors are listed by the header's 109 entries and then by the DIFAT chain. A FAT
// sector that cannot be read leaves its part of the FAT free, so only chains through it fail.
Result<bool> CompoundFile::LoadFat()
{
    // Each FAT sector holds sectorSize / 4 entries, which is 128 for 512-byte sectors.
    const std::uint32_t perSector = m_sectorSize / 4;
    // A file cannot hold more FAT sectors than it has sectors.
    const std::uint32_t fatSectors = std::min(m_fatSectorCount, m_sectorCount);
    std::vector<std::uint32_t> fatSectorIds;
    fatSectorIds.reserve(fatSectors);
    // Header entries are taken as given, even when out of range; the reading below leaves such a
    // sector's part of the FAT free.
    for (std::uint32_t i = 0; i < kHeaderDifatEntries && fatSectorIds.size() < fatSectors; ++i)
        fatSectorIds.push_back(m_headerDifat[i]);

    std::vector<std::uint8_t> buffer(m_sectorSize);
    std::vector<bool> visited(m_sectorCount, false);
    std::uint32_t difat = m_firstDifatSector;
    // The chain, not the header's count of DIFAT sectors, says where they are: writers get the count wrong.
    while (fatSectorIds.size() < fatSectors) {
        // A DIFAT link that is out of range, already seen or unreadable ends the list early, and
        // the FAT is then shorter.
        if (difat >= m_sectorCount || visited[difat] || !ReadSector(difat, buffer.data()))
            break;
        visited[difat] = true;
        // The last 4 bytes of a DIFAT sector link to the next one, so a 512-byte DIFAT sector
        // lists 127 FAT sectors.
        for (std::uint32_t i = 0; i + 1 < perSector && fatSectorIds.size() < fatSectors; ++i)
            fatSectorIds.push_back(Get32(buffer.data() + 4 * i));
        difat = Get32(buffer.data() + 4 * (perSector - 1));
    }

    // Entries start free, so a part that cannot be read ends any chain that reaches it instead of
    // sending it elsewhere.
    m_fat.assign(static_cast<std::size_t>(fatSectorIds.size()) * perSector, kFreeSector);
    for (std::size_t i = 0; i < fatSectorIds.size(); ++i) {
        // Runs of consecutive FAT sectors are read in one go.
        std::size_t run = 1;
        // For the ids 5, 6, 7 and 20, a run of three is read in one call, then 20 on its own. The
        // m_sectorCount test stops a run at the file's last sector.
        while (i + run < fatSectorIds.size() && fatSectorIds[i + run] == fatSectorIds[i] + run
            && fatSectorIds[i] + run < m_sectorCount)
            ++run;
        std::uint32_t first = fatSectorIds[i];
        std::uint64_t offset = SectorOffset(first);
        std::uint64_t bytes = static_cast<std::uint64_t>(run) * m_sectorSize;
        std::vector<std::uint8_t> chunk;
        if (first < m_sectorCount && offset + bytes <= m_fileSize) {
            chunk.resize(static_cast<std::size_t>(bytes));
            if (!m_source->ReadAt(offset, chunk.data(), chunk.size()))
                chunk.clear();
        }
        if (!chunk.empty()) {
            for (std::size_t e = 0; e < run * perSector; ++e)
                m_fat[i * perSector + e] = Get32(chunk.data() + 4 * e);
        } else if (run > 1) {
            run = 1; // retry the sectors one by one below
            // Only the first sector of a failed run is read here. The loop then resumes at the
            // next id, which forms a new run from the remaining ones; a single sector that still
            // fails keeps its entries free.
            if (first < m_sectorCount && ReadSector(first, buffer.data()))
                for (std::size_t e = 0; e < perSector; ++e)
                    m_fat[i * perSector + e] = Get32(buffer.data() + 4 * e);
        }
        i += run - 1;
    }
    // This is empty only when the header's FAT count is 0 or the file has no sectors; a FAT of
    // nothing but free entries still passes.
    if (m_fat.empty())
        return Broken("no FAT");
    return true;
}

// Follows a FAT chain from start for at most limit sectors, each sector once.
std::vector<std::uint32_t> CompoundFile::WalkChain(std::uint32_t start, std::uint64_t limit) const
{
    std::vector<std::uint32_t> chain;
    std::vector<bool> visited(m_sectorCount, false);
    std::uint32_t sector = start;
    // End and free markers stop the walk because they are above m_sectorCount. Unlike in
    // PlanRegular, a break is no error: the caller gets the sectors up to the break.
    while (chain.size() < limit && sector < m_sectorCount && sector < m_fat.size() && !visited[sector]) {
        visited[sector] = true;
        chain.push_back(sector);
        sector = m_fat[sector];
    }
    return chain;
}

Result<bool> CompoundFile::LoadDirectory()
{
    // With the sector count as the limit, the chain can never list more sectors than the file has.
    std::vector<std::uint32_t> chain = WalkChain(m_firstDirectorySector, m_sectorCount);
    std::vector<std::uint8_t> buffer(m_sectorSize);
    // Entries are 128 bytes: four per 512-byte sector, 32 per 4096-byte sector.
    const std::uint32_t perSector = m_sectorSize / kDirectoryEntrySize;
    // A directory that breaks off keeps the entries read before the break.
    for (std::uint32_t sector : chain) {
        if (!ReadSector(sector, buffer.data()))
            break;
        for (std::uint32_t i = 0; i < perSector; ++i) {
            const std::uint8_t* raw = buffer.data() + i * kDirectoryEntrySize;
            DirectoryEntry entry;
            std::uint16_t nameBytes = Get16(raw + 64);
            // The stored length is in bytes and includes one last unit that is not copied: a
            // length of 12 gives a 5-unit name. A length that is odd or outside 2..64 marks the
            // name invalid, and such an entry never matches and ends the tree descent.
            entry.nameValid = nameBytes >= 2 && nameBytes <= 64 && nameBytes % 2 == 0;
            if (entry.nameValid)
                for (std::uint32_t c = 0; c + 1 < nameBytes / 2u; ++c)
                    entry.name.push_back(static_cast<char16_t>(Get16(raw + 2 * c)));
            entry.type = raw[66];
            entry.left = Get32(raw + 68);
            entry.right = Get32(raw + 72);
            entry.child = Get32(raw + 76);
            entry.startSector = Get32(raw + 116);
            entry.size = m_sizesHave32Bits ? Get32(raw + 120) : Get64(raw + 120);
            // Every slot is kept, unused ones too, so that an entry's index is the id its left,
            // right and child links refer to.
            m_directory.push_back(std::move(entry));
        }
    }
    // Entry 0 must be the root, because FindTopLevelStream and LoadMiniStream read it without
    // checking it again.
    if (m_directory.empty() || m_directory[0].type != kTypeRoot)
        return Broken("no root directory entry", SectorOffset(m_firstDirectorySector));
    return true;
}

std::optional<std::uint32_t> CompoundFile::FindTopLevelStream(std::string_view streamName) const
{
    std::u16string wanted;
    // The name is widened byte for byte, so each char becomes one unit from 0 to 255.
    for (char c : streamName)
        wanted.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    const std::uint32_t count = static_cast<std::uint32_t>(m_directory.size());
    auto isMatch = [&](std::uint32_t index) {
        const DirectoryEntry& entry = m_directory[index];
        return entry.nameValid && CompareNames(entry.name, wanted) == 0;
    };

    // The root's children form a search tree ordered by CompareNames: descend it first.
    std::vector<bool> visited(count, false);
    std::uint32_t node = m_directory[0].child;
    // Descent stops at an out-of-range link, an entry seen before or an invalid name, and then
    // falls through to the full search below.
    while (node < count && !visited[node] && m_directory[node].nameValid) {
        visited[node] = true;
        int order = CompareNames(wanted, m_directory[node].name);
        if (order == 0) {
            // A matching name that is not a stream ends the lookup here, without the full search.
            if (m_directory[node].type == kTypeStream)
                return node;
            return std::nullopt;
        }
        node = order < 0 ? m_directory[node].left : m_directory[node].right;
    }

    // Not where the order puts it: the tree may be damaged (out of order, looping, bad links),
    // so every child is visited once before the stream is called missing.
    std::fill(visited.begin(), visited.end(), false);
    // Only left and right links are followed, never child, so entries below a storage are not
    // searched. Index 0 is skipped, so a link back to the root cannot restart the walk.
    std::vector<std::uint32_t> pending { m_directory[0].child };
    while (!pending.empty()) {
        std::uint32_t index = pending.back();
        pending.pop_back();
        if (index >= count || index == 0 || visited[index])
            continue;
        visited[index] = true;
        if (isMatch(index) && m_directory[index].type == kTypeStream)
            return index;
        pending.push_back(m_directory[index].left);
        pending.push_back(m_directory[index].right);
    }
    return std::nullopt;
}

Result<StreamPlan> CompoundFile::PlanStream(std::uint32_t entry)
{
    if (entry >= m_directory.size() || m_directory[entry].type != kTypeStream)
        return Broken("not a stream entry");
    const DirectoryEntry& stream = m_directory[entry];
    // A zero-size stream gets an empty plan, and its start sector is never looked at.
    if (stream.size == 0)
        return StreamPlan {};
    // The cutoff is applied to the stream's own size: a 4095-byte stream is planned through the
    // mini FAT, a 4096-byte one through the FAT.
    if (stream.size < kMiniStreamCutoff) {
        // LoadMiniStream runs once per CompoundFile and returns true on every path, so mini-stream
        // damage shows up as PlanMini failing instead.
        if (auto mini = LoadMiniStream(); !mini)
            return mini.error();
        return PlanMini(stream.startSector, stream.size);
    }
    return PlanRegular(stream.startSector, stream.size);
}

Result<StreamPlan> CompoundFile::PlanRegular(std::uint32_t start, std::uint64_t size) const
{
    // Bound the size by what the file can hold before anything is sized from it.
    if (size > static_cast<std::uint64_t>(m_sectorCount) << m_sectorShift)
        return Broken("stream larger than the file");
    // A 5000-byte stream with 512-byte sectors needs (5000 + 511) >> 9 = 10 sectors.
    const std::uint64_t needed = (size + m_sectorSize - 1) >> m_sectorShift;
    std::vector<bool> visited(m_sectorCount, false);
    StreamPlan plan;
    plan.size = size;
    std::uint32_t sector = start;
    std::uint64_t remaining = size;
    for (std::uint64_t i = 0; i < needed; ++i) {
        if (i > 0) {
            // The first sector is start itself; each later one is the FAT entry of the one before,
            // range-checked before it is used as an index.
            if (sector >= m_fat.size())
                return Broken("sector outside the FAT", SectorOffset(sector));
            sector = m_fat[sector];
        }
        // Markers are told apart from out-of-range numbers, so the error says which of the two
        // happened.
        if (sector == kEndOfChain || sector == kFreeSector || sector > kMaxRegularSector)
            return Broken("sector chain shorter than the stream");
        if (sector >= m_sectorCount || sector >= m_fat.size())
            return Broken("sector beyond the end of the file", SectorOffset(sector));
        if (visited[sector])
            return Broken("sector chain loops", SectorOffset(sector));
        visited[sector] = true;
        // Only the last sector is partly used: for 5000 bytes it contributes 5000 - 9 * 512 = 392.
        std::uint64_t length = std::min<std::uint64_t>(remaining, m_sectorSize);
        std::uint64_t offset = SectorOffset(sector);
        // A partial last sector of the file is accepted as long as the stream's bytes end within
        // the file.
        if (offset + length > m_fileSize)
            return Broken("sector beyond the end of the file", offset);
        AddExtent(plan, offset, length);
        remaining -= length;
    }
    return plan;
}

// The mini FAT and the root's chain that holds the mini stream. Their damage only matters to
// the small streams that reach it, so it is recorded as shorter tables, not as an error.
Result<bool> CompoundFile::LoadMiniStream()
{
    // A second call keeps whatever tables the first call built, even short ones.
    if (m_miniLoaded)
        return true;
    m_miniLoaded = true;
    // The mini FAT holds as many entries as its chain has readable sectors; PlanMini rejects any
    // mini sector past that.
    std::vector<std::uint32_t> chain = WalkChain(m_firstMiniFatSector, m_sectorCount);
    std::vector<std::uint8_t> buffer(m_sectorSize);
    for (std::uint32_t sector : chain) {
        if (!ReadSector(sector, buffer.data()))
            break;
        for (std::uint32_t i = 0; i < m_sectorSize / 4; ++i)
            m_miniFat.push_back(Get32(buffer.data() + 4 * i));
    }
    const DirectoryEntry& root = m_directory[0];
    // Suppose the root's size is 10000 with 512-byte sectors. It is first clamped to the file's
    // capacity, and the walk is limited to 20 sectors; if the chain then yields only 3 sectors,
    // the size becomes 1536.
    m_miniStreamSize
        = std::min<std::uint64_t>(root.size, static_cast<std::uint64_t>(m_sectorCount) << m_sectorShift);
    m_miniStreamSectors = WalkChain(root.startSector, (m_miniStreamSize + m_sectorSize - 1) >> m_sectorShift);
    m_miniStreamSize = std::min<std::uint64_t>(
        m_miniStreamSize, static_cast<std::uint64_t>(m_miniStreamSectors.size()) << m_sectorShift);
    return true;
}

Result<StreamPlan> CompoundFile::PlanMini(std::uint32_t start, std::uint64_t size) const
{
    // A 100-byte stream needs 2 mini sectors of 64 bytes, the second holding 36 bytes.
    const std::uint64_t needed = (size + kMiniSectorSize - 1) >> kMiniSectorShift;
    std::vector<bool> visited(m_miniFat.size(), false);
    StreamPlan plan;
    plan.size = size;
    std::uint32_t sector = start;
    std::uint64_t remaining = size;
    for (std::uint64_t i = 0; i < needed; ++i) {
        // No range check is needed before this index: the same sector passed the mini FAT check in
        // the previous round.
        if (i > 0)
            sector = m_miniFat[sector];
        if (sector == kEndOfChain || sector == kFreeSector || sector > kMaxRegularSector)
            return Broken("mini sector chain shorter than the stream");
        if (sector >= m_miniFat.size())
            return Broken("mini sector outside the mini FAT");
        if (visited[sector])
            return Broken("mini sector chain loops");
        visited[sector] = true;
        std::uint64_t length = std::min<std::uint64_t>(remaining, kMiniSectorSize);
        // Mini sector 10 lies at byte 640 of the mini stream, which with 512-byte sectors is byte
        // 128 of the mini stream's second sector.
        std::uint64_t inMini = static_cast<std::uint64_t>(sector) << kMiniSectorShift;
        if (inMini + length > m_miniStreamSize)
            return Broken("mini sector beyond the end of the mini stream");
        // The index is in range: inMini + length fits in m_miniStreamSize, which is at most the
        // chain's sector count times the sector size.
        std::uint32_t holder = m_miniStreamSectors[static_cast<std::size_t>(inMini >> m_sectorShift)];
        std::uint64_t offset = SectorOffset(holder) + (inMini & (m_sectorSize - 1));
        if (offset + length > m_fileSize)
            return Broken("mini sector beyond the end of the file", offset);
        AddExtent(plan, offset, length);
        remaining -= length;
    }
    return plan;
}

Result<std::uint64_t> CompoundFile::ReadStream(std::uint32_t entry, TMemoryStream& dest)
{
    Result<StreamPlan> plan = PlanStream(entry);
    if (!plan)
        return plan.error();
    // The stream is written at dest's current position, not at its start, and may extend dest past
    // its old size.
    const std::int64_t start = dest.Position();
    const std::int64_t oldSize = dest.Size();
    const std::uint64_t size = plan->size;
    // Keeps start + size within int64, so end cannot overflow.
    if (size > static_cast<std::uint64_t>(INT64_MAX - start))
        return Broken("stream too large");
    const std::int64_t end = start + static_cast<std::int64_t>(size);
    if (end > oldSize)
        dest.SetSize(end);
    // Each extent goes straight into Dest's buffer in one read.
    std::uint64_t done = 0;
    for (const Extent& extent : plan->extents) {
        std::byte* target = dest.Data() + start + static_cast<std::int64_t>(done);
        // Each extent is read straight into dest's storage, which was resized above, so the bytes
        // are copied only once.
        if (!m_source->ReadAt(extent.offset, target, static_cast<std::size_t>(extent.length))) {
            // After a failed read, the bytes already read stay: dest is cut back to the larger of
            // its old size and the read part, and positioned after the read part. Starting at 0 in
            // an empty dest, a failure after 1024 of 5000 bytes leaves size 1024 and position
            // 1024.
            std::int64_t kept = start + static_cast<std::int64_t>(done);
            if (end > oldSize)
                dest.SetSize(std::max(oldSize, kept));
            dest.SetPosition(kept);
            return Broken("cannot read the stream's bytes", extent.offset);
        }
        done += extent.length;
    }
    // On success the position ends just past the stream, and the stream's size is returned.
    dest.SetPosition(end);
    return size;
}

bool CompoundFile::ReadPrefix(const StreamPlan& plan, void* destination, std::size_t count)
{
    // Fills count bytes from the stream's start through the extents in order. The result is false
    // when a read fails or the plan holds fewer than count bytes; the bytes read before that point
    // are already in destination.
    auto* out = static_cast<std::uint8_t*>(destination);
    for (const Extent& extent : plan.extents) {
        if (count == 0)
            break;
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(extent.length, count));
        if (!m_source->ReadAt(extent.offset, out, take))
            return false;
        out += take;
        count -= take;
    }
    return count == 0;
}

} // namespace kessarin::cfb
