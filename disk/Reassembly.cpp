#include "disk/Reassembly.h"

#include "disk/ZeroedSectors.h"

#include "engine/cfb/CompoundFile.h"
#include "engine/word/EmbeddedDocument.h"
#include "engine/word/Fib.h"
#include "engine/word/PieceTable.h"
#include "engine/word/PieceText.h"
#include "platform/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

namespace kessarin::disk {

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kFirstMark = 0xFFFFFFFA;
constexpr std::size_t kMostFragments = 256;
constexpr std::size_t kMostChecks = 1024;
constexpr std::size_t kMostChecksPerBreak = 256;
// How often a break is moved back to a sector before it that the gap shows not to fit.
constexpr std::size_t kMostBreakMoves = 8;
// The container's tables are looked for this many times as far as any other gap.
constexpr std::uint64_t kTableSearchGaps = 16;
// Sectors of zeros taken as lost before a document is given up.
constexpr std::size_t kMostZeroed = 16;
// A document that fits no gap after a break goes back to an earlier break and tries its next
// gap, this many times in all, and to no more than this many of its latest breaks.
constexpr std::size_t kMostBacktracks = 24;
constexpr std::size_t kMostChoicesKept = 8;
// Candidate sectors read for one document: 32 MiB of them.
constexpr std::size_t kMostQuickReads = 1 << 16;
constexpr std::uint64_t kMaxStreamRead = 16 << 20;
// A pair that Word fills with a time rather than a place.
constexpr std::size_t kTimePair = 87;
constexpr std::size_t kFibFlags = 10;
constexpr std::uint16_t kFibEncrypted = 0x0100;
constexpr std::uint64_t kWord97Header = 1472;
// The bin tables of the formatted disk pages (characters, then paragraphs) in the Word 97 header.
constexpr std::size_t kPlcfBteChpx = 0xFA;
constexpr std::size_t kPlcfBtePapx = 0x102;

std::uint32_t Get32(const std::uint8_t* at)
{
    return word::Read32({ at, 4 }, 0);
}

// A sector of a FAT of fatEntries entries: every entry a mark or one of its sectors, and its
// own entry marking it as the FAT's when it covers itself.
bool FitsAsFatSector(const std::uint8_t* bytes, std::uint32_t index, std::uint32_t position, std::uint64_t fatEntries)
{
    for (std::uint32_t i = 0; i < kSector / 4; ++i) {
        const std::uint32_t next = Get32(bytes + 4 * i);
        if (next < kFirstMark && next >= fatEntries)
            return false;
    }
    const std::uint64_t first = std::uint64_t { position } * (kSector / 4);
    if (index >= first && index < first + kSector / 4 && Get32(bytes + 4 * (index - first)) != kFatSect)
        return false;
    return true;
}

// Bytes that fit a FAT sector's numbers may still be zeros or anything of small numbers: a
// FAT sector itself mostly chains each sector to the next or holds marks, and is not all free.
bool LooksLikeFatSector(const std::uint8_t* bytes, std::uint32_t position)
{
    constexpr std::uint32_t kFree = 0xFFFFFFFF;
    std::uint32_t chained = 0;
    std::uint32_t free = 0;
    for (std::uint32_t i = 0; i < kSector / 4; ++i) {
        const std::uint32_t next = Get32(bytes + 4 * i);
        const std::uint64_t index = std::uint64_t { position } * (kSector / 4) + i;
        if (next == kFree)
            ++free;
        if (next >= kFirstMark || next == index + 1)
            ++chained;
    }
    return free < kSector / 4 && chained >= kSector / 4 * 3 / 4;
}

bool FitsAsDirectorySector(const std::uint8_t* sector)
{
    for (std::size_t at = 0; at + 128 <= kSector; at += 128) {
        const std::uint8_t* entry = sector + at;
        const std::uint16_t nameBytes = static_cast<std::uint16_t>(entry[64] | (entry[65] << 8));
        const std::uint8_t type = entry[66];
        if (type == 0)
            continue;
        if ((type != 1 && type != 2 && type != 5) || nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0
            || entry[nameBytes - 2] != 0 || entry[nameBytes - 1] != 0 || entry[67] > 1)
            return false;
    }
    return true;
}

// The file offset of byte `at` of a planned stream.
std::optional<std::uint64_t> FileOffsetOf(const cfb::StreamPlan& plan, std::uint64_t at)
{
    for (const cfb::Extent& extent : plan.extents) {
        if (at < extent.length)
            return extent.offset + at;
        at -= extent.length;
    }
    return std::nullopt;
}

// A sector that does not fit, and what it had to be: a candidate for its place that is not
// even that is turned down by the sector alone, before the whole document is checked again.
struct Misfit {
    enum class Kind : std::uint8_t { Any, FatSector, DirectorySector, Text, NotZeros, ClosingMark };
    std::uint64_t offset = 0; // of the sector in the file
    Kind kind = Kind::Any;
    // A FAT sector: its sector number, its place in the FAT and the FAT's entries.
    std::uint32_t fatSector = 0;
    std::uint32_t fatPosition = 0;
    std::uint64_t fatEntries = 0;
    // Text: the bytes of the sector that were judged, and whether only 8-bit text is allowed.
    std::uint32_t textFrom = 0;
    std::uint32_t textTo = 0;
    bool eightBitOnly = false;
};

bool CouldFit(const Misfit& misfit, const std::uint8_t* sector)
{
    switch (misfit.kind) {
    case Misfit::Kind::FatSector:
        return FitsAsFatSector(sector, misfit.fatSector, misfit.fatPosition, misfit.fatEntries)
            && LooksLikeFatSector(sector, misfit.fatPosition);
    case Misfit::Kind::DirectorySector:
        // A sector of empty entries (zeros) fits any directory: free space is full of them.
        return FitsAsDirectorySector(sector) && (sector[66] != 0 || sector[128 + 66] != 0);
    case Misfit::Kind::Text:
        return ReadsAsText({ sector + misfit.textFrom, misfit.textTo - misfit.textFrom }, misfit.eightBitOnly);
    case Misfit::Kind::NotZeros:
        return std::any_of(sector, sector + kSector, [](std::uint8_t byte) { return byte != 0; });
    case Misfit::Kind::Any:
    case Misfit::Kind::ClosingMark:
        break;
    }
    return true;
}

bool SectorLooksRandom(const std::uint8_t* sector)
{
    return LooksRandom({ sector, sector + kSector });
}

// Candidates that fit a sector's shape are tried nearest first, but those whose bytes are of
// another kind than the document's come after all the others: text is never random bytes,
// and neither is a sector that follows the document's own tables or text. A FAT or directory
// sector says by its shape alone whether it is one.
enum class Rank : std::uint8_t { Likely, Unlikely };

Rank RankOf(const Misfit& misfit, const std::uint8_t* sector, bool documentRandomBefore)
{
    switch (misfit.kind) {
    case Misfit::Kind::FatSector:
    case Misfit::Kind::DirectorySector:
        return Rank::Likely;
    case Misfit::Kind::Text:
        return SectorLooksRandom(sector) ? Rank::Unlikely : Rank::Likely;
    case Misfit::Kind::NotZeros:
    case Misfit::Kind::Any:
    case Misfit::Kind::ClosingMark:
        break;
    }
    return !documentRandomBefore && SectorLooksRandom(sector) ? Rank::Unlikely : Rank::Likely;
}

// A cluster in place that holds bytes of a kind the document's are not: much more random than
// the cluster that would take its place after the gap.
bool ClearlyMoreRandom(Medium& medium, std::uint64_t inPlace, std::uint64_t shifted, std::uint64_t clusterSize)
{
    constexpr double kClearlyMoreRandom = 0.75;
    std::vector<std::uint8_t> here(clusterSize);
    std::vector<std::uint8_t> there(clusterSize);
    return medium.Read(inPlace, here.data(), clusterSize) == clusterSize
        && medium.Read(shifted, there.data(), clusterSize) == clusterSize
        && BitsPerByte(here) >= BitsPerByte(there) + kClearlyMoreRandom;
}

// The first sector that does not fit may lie some clusters after the break: the clusters
// before it that are clearly more random than those after the gap were the gap's already.
std::uint64_t EarliestBreak(
    Medium& medium, const Fragment& last, std::uint64_t breakAt, std::uint64_t gap, std::uint64_t clusterSize)
{
    std::uint64_t earliest = breakAt;
    for (std::uint64_t at = breakAt; at >= last.fileOffset + 2 * clusterSize; at -= clusterSize) {
        const std::uint64_t cluster = at - clusterSize;
        const std::uint64_t disk = last.diskOffset + (cluster - last.fileOffset);
        if (!ClearlyMoreRandom(medium, disk, disk + gap, clusterSize))
            break;
        earliest = cluster;
    }
    return earliest;
}

} // namespace

void Claim(ClaimedRuns& claimed, std::uint64_t offset, std::uint64_t length)
{
    if (length == 0)
        return;
    std::uint64_t end = offset + length;
    // The runs that touch the new one (end at or after its start, begin at or before its end).
    auto first = std::lower_bound(claimed.begin(), claimed.end(), offset,
        [](const std::pair<std::uint64_t, std::uint64_t>& run, std::uint64_t at) { return run.first + run.second < at; });
    auto last = first;
    while (last != claimed.end() && last->first <= end) {
        offset = std::min(offset, last->first);
        end = std::max(end, last->first + last->second);
        ++last;
    }
    first = claimed.erase(first, last);
    claimed.insert(first, { offset, end - offset });
}

bool IsClaimed(const ClaimedRuns& claimed, std::uint64_t offset, std::uint64_t length)
{
    // The first run that ends after offset; runs are sorted and do not overlap.
    auto after = std::upper_bound(claimed.begin(), claimed.end(), offset,
        [](std::uint64_t at, const std::pair<std::uint64_t, std::uint64_t>& run) { return at < run.first + run.second; });
    return after != claimed.end() && after->first < offset + length;
}

FragmentSource::FragmentSource(Medium& medium, std::vector<Fragment> fragments, std::uint64_t size)
    : m_medium(medium)
    , m_fragments(std::move(fragments))
    , m_size(size)
{
}

bool FragmentSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    if (offset > m_size || count > m_size - offset)
        return false;
    auto* out = static_cast<std::uint8_t*>(destination);
    while (count > 0) {
        // The fragment holding offset: the last one that starts at or before it.
        auto after = std::upper_bound(m_fragments.begin(), m_fragments.end(), offset,
            [](std::uint64_t at, const Fragment& fragment) { return at < fragment.fileOffset; });
        if (after == m_fragments.begin())
            return false;
        const Fragment& fragment = *std::prev(after);
        const std::uint64_t end = after == m_fragments.end() ? m_size : after->fileOffset;
        const std::uint64_t take = std::min<std::uint64_t>(count, end - offset);
        if (m_medium.Read(fragment.diskOffset + (offset - fragment.fileOffset), out, take) != take)
            return false;
        out += take;
        offset += take;
        count -= static_cast<std::size_t>(take);
    }
    return true;
}

bool FragmentSource::HasUnknown() const
{
    for (std::size_t i = 0; i < m_fragments.size(); ++i) {
        const std::uint64_t end = i + 1 < m_fragments.size() ? m_fragments[i + 1].fileOffset : m_size;
        if (m_medium.HasUnknown(m_fragments[i].diskOffset, end - m_fragments[i].fileOffset))
            return true;
    }
    return false;
}

std::uint64_t ClusterSizeOf(Medium& medium)
{
    std::uint8_t boot[kSector];
    if (medium.Read(0, boot, kSector) != kSector || boot[510] != 0x55 || boot[511] != 0xAA)
        return kSector;
    const std::uint64_t bytesPerSector = boot[11] | (boot[12] << 8);
    const std::uint64_t sectorsPerCluster = boot[13];
    const std::uint64_t cluster = bytesPerSector * sectorsPerCluster;
    const bool powerOfTwo = cluster != 0 && (cluster & (cluster - 1)) == 0;
    return bytesPerSector == kSector && powerOfTwo && cluster <= (1 << 16) ? cluster : kSector;
}

namespace {

// The first sector of the FAT, the directory or the text that does not fit.
std::optional<Misfit> FirstMisplacedInTables(cfb::ByteSource& file, const std::vector<std::uint64_t>& excused)
{
    std::uint8_t header[kSector];
    if (file.Size() < kSector || !file.ReadAt(0, header, kSector) || Get32(header + 30) % 65536 != 9)
        return std::nullopt;
    std::optional<Misfit> first;
    // Answers whether the sector counts as not fitting (a sector of zeros already accepted as
    // lost does not).
    auto misplaced = [&](Misfit misfit) {
        if (std::binary_search(excused.begin(), excused.end(), misfit.offset))
            return false;
        if (!first || misfit.offset < first->offset)
            first = misfit;
        return true;
    };
    auto at = [](std::uint64_t offset) {
        Misfit misfit;
        misfit.offset = offset;
        return misfit;
    };
    // The FAT's own sectors, as the header lists them.
    const std::uint32_t fatSectors = std::min<std::uint32_t>(Get32(header + 44), 109);
    const std::uint64_t fatEntries = std::uint64_t { Get32(header + 44) } * (kSector / 4);
    std::uint8_t sector[kSector];
    for (std::uint32_t i = 0; i < fatSectors; ++i) {
        const std::uint32_t id = Get32(header + 76 + 4 * i);
        const std::uint64_t offset = (std::uint64_t { id } + 1) * kSector;
        if (!file.ReadAt(offset, sector, kSector) || !FitsAsFatSector(sector, id, i, fatEntries)) {
            Misfit misfit = at(offset);
            misfit.kind = Misfit::Kind::FatSector;
            misfit.fatSector = id;
            misfit.fatPosition = i;
            misfit.fatEntries = fatEntries;
            misplaced(misfit);
        }
    }
    if (first)
        return first;
    auto compound = cfb::CompoundFile::Open(file);
    if (!compound)
        return at((std::uint64_t { Get32(header + 48) } + 1) * kSector);
    const std::vector<std::uint32_t>& fat = compound->Fat();
    std::uint32_t directory = Get32(header + 48);
    for (std::size_t steps = 0; directory < fat.size() && steps < fat.size(); ++steps) {
        const std::uint64_t offset = (std::uint64_t { directory } + 1) * kSector;
        if (!file.ReadAt(offset, sector, kSector) || !FitsAsDirectorySector(sector)) {
            Misfit misfit = at(offset);
            misfit.kind = Misfit::Kind::DirectorySector;
            if (misplaced(misfit))
                break;
        }
        directory = fat[directory];
    }
    auto wordEntry = compound->FindTopLevelStream("WordDocument");
    if (!wordEntry)
        return first ? first : at((std::uint64_t { Get32(header + 48) } + 1) * kSector);
    auto wordPlan = compound->PlanStream(*wordEntry);
    if (!wordPlan || wordPlan->extents.empty() || wordPlan->size > kMaxStreamRead)
        return first;
    TMemoryStream word;
    if (!compound->ReadStream(*wordEntry, word))
        return first;
    std::span<const std::uint8_t> wordBytes(reinterpret_cast<const std::uint8_t*>(word.Data()),
        static_cast<std::size_t>(word.Size()));
    auto fib = word::ReadFib(wordBytes, wordBytes.size(), word::FibTrust::Named);
    if (!fib || !word::StartsLikeFib(wordBytes)) {
        misplaced(at(wordPlan->extents.front().offset));
        return first;
    }
    // Judges the text a sector's worth at a time; false at the first that reads as no text.
    auto textFits = [&](std::uint64_t from, std::uint64_t end) {
        end = std::min<std::uint64_t>(end, wordBytes.size());
        while (from < end) {
            // A block ends at the sector's end, so that each judgement speaks for one sector.
            const std::uint64_t blockEnd = std::min(end, (from / kSector + 1) * kSector);
            if (blockEnd - from >= 32) {
                if (!ReadsAsText(
                        wordBytes.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(blockEnd - from)),
                        fib->layout == word::FibLayout::Word6)) {
                    if (auto offset = FileOffsetOf(wordPlan.value(), from)) {
                        Misfit misfit = at(*offset / kSector * kSector);
                        misfit.kind = Misfit::Kind::Text;
                        misfit.textFrom = static_cast<std::uint32_t>(*offset % kSector);
                        misfit.textTo = static_cast<std::uint32_t>(misfit.textFrom + (blockEnd - from));
                        misfit.eightBitOnly = fib->layout == word::FibLayout::Word6;
                        if (misplaced(misfit))
                            return false;
                    } else {
                        return false;
                    }
                }
            }
            from = blockEnd;
        }
        return true;
    };
    // Where the piece table cannot be read, the header's text range stands for the text.
    auto rangeFits = [&] {
        if (fib->fcMin >= 0 && fib->fcMac > fib->fcMin)
            textFits(static_cast<std::uint64_t>(fib->fcMin), static_cast<std::uint64_t>(fib->fcMac));
    };
    // The text where the piece table puts it.
    std::optional<std::uint32_t> tableEntry = fib->layout == word::FibLayout::Word6
        ? wordEntry
        : compound->FindTopLevelStream(fib->UsesTable1() ? "1Table" : "0Table");
    TMemoryStream table;
    if (!tableEntry || !compound->ReadStream(*tableEntry, table) || fib->lcbClx == 0) {
        rangeFits();
        return first;
    }
    const std::uint64_t clxEnd = std::uint64_t { fib->fcClx } + fib->lcbClx;
    auto tablePlan = compound->PlanStream(*tableEntry);
    if (clxEnd > static_cast<std::uint64_t>(table.Size()) || !tablePlan) {
        rangeFits();
        return first;
    }
    // The Word 97 header's places of the table stream's structures all lie inside that stream:
    // a header sector of foreign bytes names places beyond it. The header comes first, since
    // every other check reads where it says.
    const bool encrypted = (word::Read16(wordBytes, kFibFlags) & kFibEncrypted) != 0;
    if (fib->layout == word::FibLayout::Word97 && !encrypted) {
        const std::size_t pairs = std::min<std::size_t>(word::Read16(wordBytes, kRgFcLcbCount), kWord97Pairs);
        for (std::size_t i = 0; i < pairs && kRgFcLcb + 8 * i + 8 <= wordBytes.size(); ++i) {
            const std::uint64_t fc = word::Read32(wordBytes, kRgFcLcb + 8 * i);
            const std::uint64_t lcb = word::Read32(wordBytes, kRgFcLcb + 8 * i + 4);
            if (i != kTimePair && lcb != 0 && fc + lcb > static_cast<std::uint64_t>(table.Size())) {
                // A pair across two sectors is taken as wrong in the later one.
                if (auto offset = FileOffsetOf(wordPlan.value(), kRgFcLcb + 8 * i + 7))
                    misplaced(at(*offset / kSector * kSector));
                break;
            }
        }
    }
    auto pieces = word::ReadPieceTable(
        { reinterpret_cast<const std::uint8_t*>(table.Data()) + fib->fcClx, fib->lcbClx }, fib->layout,
        wordBytes.size());
    if (!pieces || pieces->brokenOff || pieces->unreadable != 0) {
        if (auto offset = FileOffsetOf(tablePlan.value(), fib->fcClx))
            misplaced(at(*offset / kSector * kSector));
        rangeFits();
        return first;
    }
    for (const word::Piece& piece : pieces->pieces) {
        if (!textFits(piece.offset, piece.offset + piece.ByteLength()))
            return first;
    }
    // Text alone does not say where it belongs: the main story's last character, a paragraph
    // mark, is where the piece table puts it only when the text around it is the document's.
    const std::uint32_t lastCp = fib->ccp[word::MainText];
    for (const word::Piece& piece : pieces->pieces) {
        if (lastCp == 0 || lastCp - 1 < piece.cpStart || lastCp - 1 >= piece.cpEnd)
            continue;
        const std::uint64_t mark = piece.offset + std::uint64_t { lastCp - 1 - piece.cpStart } * (piece.eightBit ? 1 : 2);
        const bool found = mark + (piece.eightBit ? 1 : 2) <= wordBytes.size() && wordBytes[mark] == 0x0D
            && (piece.eightBit || wordBytes[mark + 1] == 0);
        if (!found) {
            if (auto offset = FileOffsetOf(wordPlan.value(), mark)) {
                Misfit misfit = at(*offset / kSector * kSector);
                misfit.kind = Misfit::Kind::ClosingMark;
                misplaced(misfit);
            }
        }
        break;
    }
    return first;
}

} // namespace

namespace {

std::optional<Misfit> FirstMisfit(cfb::ByteSource& file, const std::vector<std::uint64_t>& excused = {})
{
    std::optional<Misfit> misplaced = FirstMisplacedInTables(file, excused);
    // A sector of zeros where the structure needs data breaks the file as foreign bytes do.
    if (std::optional<std::uint64_t> zeroed = FirstZeroedSector(file, excused);
        zeroed && (!misplaced || *zeroed < misplaced->offset)) {
        Misfit misfit;
        misfit.offset = *zeroed;
        misfit.kind = Misfit::Kind::NotZeros;
        return misfit;
    }
    return misplaced;
}

} // namespace

std::optional<std::uint64_t> FirstMisplacedSector(cfb::ByteSource& file)
{
    if (std::optional<Misfit> misfit = FirstMisfit(file))
        return misfit->offset;
    return std::nullopt;
}

namespace {

// The file offsets of the sectors whose content the checks prove the document's own: the
// container's FAT and directory sectors, the Word header's sector, the piece table's and the
// text's. Sorted; empty when the file does not open.
std::vector<std::uint64_t> ProvenSectors(cfb::ByteSource& file)
{
    std::vector<std::uint64_t> proven;
    std::uint8_t header[kSector];
    if (file.Size() < kSector || !file.ReadAt(0, header, kSector))
        return proven;
    auto compound = cfb::CompoundFile::Open(file);
    if (!compound)
        return proven;
    proven.push_back(0);
    const std::vector<std::uint32_t>& fat = compound->Fat();
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(Get32(header + 44), 109); ++i)
        proven.push_back((std::uint64_t { Get32(header + 76 + 4 * i) } + 1) * kSector);
    // The directory's chain, and the mini FAT's: a foreign sector in the mini FAT breaks the
    // chains of the streams in the mini stream.
    for (const std::size_t field : { 48u, 60u }) {
        std::uint32_t sector = Get32(header + field);
        for (std::size_t steps = 0; sector < fat.size() && steps < fat.size(); ++steps) {
            proven.push_back((std::uint64_t { sector } + 1) * kSector);
            sector = fat[sector];
        }
    }
    // Each sector of a stretch of a planned stream.
    auto add = [&](const cfb::StreamPlan& plan, std::uint64_t from, std::uint64_t end) {
        for (std::uint64_t at = from / kSector * kSector; at < end && at < plan.size; at += kSector)
            if (auto offset = FileOffsetOf(plan, at))
                proven.push_back(*offset / kSector * kSector);
    };
    auto wordEntry = compound->FindTopLevelStream("WordDocument");
    std::optional<cfb::StreamPlan> wordPlan;
    if (wordEntry)
        if (auto plan = compound->PlanStream(*wordEntry))
            wordPlan = plan.value();
    TMemoryStream word;
    if (wordPlan && wordPlan->size <= kMaxStreamRead && compound->ReadStream(*wordEntry, word)) {
        std::span<const std::uint8_t> wordBytes(
            reinterpret_cast<const std::uint8_t*>(word.Data()), static_cast<std::size_t>(word.Size()));
        // The Word 97 header reaches into its stream's third sector; its places are checked
        // against the table stream.
        add(*wordPlan, 0, std::min<std::uint64_t>(kWord97Header, wordBytes.size()));
        auto fib = word::ReadFib(wordBytes, wordBytes.size(), word::FibTrust::Named);
        std::optional<std::uint32_t> tableEntry;
        if (fib)
            tableEntry = fib->layout == word::FibLayout::Word6
                ? wordEntry
                : compound->FindTopLevelStream(fib->UsesTable1() ? "1Table" : "0Table");
        TMemoryStream table;
        std::optional<word::PieceTable> pieces;
        if (tableEntry && fib->lcbClx != 0 && compound->ReadStream(*tableEntry, table)
            && std::uint64_t { fib->fcClx } + fib->lcbClx <= static_cast<std::uint64_t>(table.Size())) {
            if (auto read = word::ReadPieceTable(
                    { reinterpret_cast<const std::uint8_t*>(table.Data()) + fib->fcClx, fib->lcbClx }, fib->layout,
                    wordBytes.size()))
                pieces = read.value();
            if (auto tablePlan = compound->PlanStream(*tableEntry))
                add(tablePlan.value(), fib->fcClx, std::uint64_t { fib->fcClx } + fib->lcbClx);
            // The pages of formatting the bin tables name, whose shape is checked.
            if (fib->layout == word::FibLayout::Word97) {
                const std::span<const std::uint8_t> tableBytes(
                    reinterpret_cast<const std::uint8_t*>(table.Data()), static_cast<std::size_t>(table.Size()));
                for (const std::size_t field : { kPlcfBteChpx, kPlcfBtePapx }) {
                    const std::uint64_t fc = word::Read32(wordBytes, field);
                    const std::uint64_t lcb = word::Read32(wordBytes, field + 4);
                    if (lcb < 12 || (lcb - 4) % 8 != 0 || fc + lcb > tableBytes.size())
                        continue;
                    const std::uint64_t count = (lcb - 4) / 8;
                    for (std::uint64_t i = 0; i < count; ++i) {
                        const std::uint64_t page
                            = (word::Read32(tableBytes, static_cast<std::size_t>(fc + 4 * (count + 1) + 4 * i)) & 0x3FFFFFu)
                            * kSector;
                        add(*wordPlan, page, page + kSector);
                    }
                }
            }
        }
        if (pieces) {
            for (const word::Piece& piece : pieces->pieces)
                add(*wordPlan, piece.offset, piece.offset + piece.ByteLength());
        } else if (fib && fib->fcMin >= 0 && fib->fcMac > fib->fcMin) {
            add(*wordPlan, static_cast<std::uint64_t>(fib->fcMin), static_cast<std::uint64_t>(fib->fcMac));
        }
    }
    std::sort(proven.begin(), proven.end());
    proven.erase(std::unique(proven.begin(), proven.end()), proven.end());
    return proven;
}

// The first place where two fragments meet with no proven sector in the cluster on either
// side: the break may as well lie a cluster or more away, and the bytes between be another
// file's, since nothing the checks read would tell.
std::optional<std::uint64_t> FirstUnprovenBreak(
    cfb::ByteSource& file, const std::vector<Fragment>& fragments, std::uint64_t clusterSize)
{
    if (fragments.size() < 2)
        return std::nullopt;
    const std::vector<std::uint64_t> proven = ProvenSectors(file);
    auto anyIn = [&](std::uint64_t from, std::uint64_t end) {
        auto first = std::lower_bound(proven.begin(), proven.end(), from);
        return first != proven.end() && *first < end;
    };
    for (std::size_t i = 1; i < fragments.size(); ++i) {
        const std::uint64_t at = fragments[i].fileOffset;
        if (at < clusterSize || !anyIn(at - clusterSize, at) || !anyIn(at, at + clusterSize))
            return at;
    }
    return std::nullopt;
}

Reassembled Result(const std::vector<Fragment>& fragments, std::size_t zeroedSectors, bool whole,
    std::optional<std::uint64_t> lostFrom)
{
    Reassembled reassembled;
    // Fragments found apart that lie one after the other on the medium are one.
    for (const Fragment& fragment : fragments) {
        const Fragment* last = reassembled.fragments.empty() ? nullptr : &reassembled.fragments.back();
        if (!last || last->diskOffset + (fragment.fileOffset - last->fileOffset) != fragment.diskOffset)
            reassembled.fragments.push_back(fragment);
    }
    reassembled.whole = whole;
    reassembled.zeroedSectors = zeroedSectors;
    reassembled.lostFrom = lostFrom;
    return reassembled;
}

} // namespace

std::optional<Reassembled> Reassemble(Medium& medium, const FoundCompound& found, std::uint64_t clusterSize,
    std::uint64_t maxGap, const ClaimedRuns& claimed)
{
    if (found.sectorSize != kSector || clusterSize < kSector)
        return std::nullopt;
    std::vector<Fragment> fragments { { 0, found.offset } };
    // Sectors of zeros taken as lost, in order.
    std::vector<std::uint64_t> zeroed;
    auto firstMisfit = [&](const std::vector<Fragment>& trial) {
        FragmentSource source(medium, trial, found.size);
        return FirstMisfit(source, zeroed);
    };
    std::optional<Misfit> misfit = firstMisfit(fragments);
    // The document as far as its text was found: where its container's tables, its header and
    // its piece table all fit and only the text from some sector on does not, the text before
    // that sector is the document's, and is worth more than the document read in place.
    struct Partial {
        std::vector<Fragment> fragments;
        std::size_t zeroedSectors = 0;
        std::uint64_t lostFrom = 0;
    };
    std::optional<Partial> partial;
    auto notePartial = [&] {
        const bool textOnly
            = misfit && (misfit->kind == Misfit::Kind::Text || misfit->kind == Misfit::Kind::ClosingMark);
        if (textOnly && (!partial || misfit->offset > partial->lostFrom))
            partial = Partial { fragments, zeroed.size(), misfit->offset };
    };
    auto giveUp = [&]() -> std::optional<Reassembled> {
        if (!partial)
            return std::nullopt;
        return Result(partial->fragments, partial->zeroedSectors, false, partial->lostFrom);
    };
    // Each gap chosen, with the document as it was before: where the document later fits no
    // gap at all, the last choice was likely wrong, and the search goes on past it.
    struct Choice {
        std::vector<Fragment> fragments;
        std::vector<std::uint64_t> zeroed;
        std::optional<Misfit> misfit;
        std::uint64_t nextGap = 0;
        Rank nextRank = Rank::Likely;
    };
    std::vector<Choice> choices;
    std::size_t backtracksLeft = kMostBacktracks;
    std::uint64_t firstGap = clusterSize;
    Rank firstRank = Rank::Likely;
    // Answers whether an earlier choice is left to try, and puts the document back as it was then.
    auto backtrack = [&] {
        if (choices.empty() || backtracksLeft == 0)
            return false;
        --backtracksLeft;
        Choice& last = choices.back();
        fragments = std::move(last.fragments);
        zeroed = std::move(last.zeroed);
        misfit = std::move(last.misfit);
        firstGap = last.nextGap;
        firstRank = last.nextRank;
        choices.pop_back();
        return true;
    };
    // Each check of the whole document reads all of its tables and text: a document that
    // finds no fit within this many is given up.
    std::size_t checksLeft = kMostChecks;
    // Each candidate sector costs a read: on a medium full of other documents, many clusters
    // pass for a sector of text, and a document is not searched for without end.
    std::size_t quickReadsLeft = kMostQuickReads;
    std::uint8_t candidate[kSector];
    while (misfit && fragments.size() < kMostFragments) {
        notePartial();
        const std::uint64_t startGap = std::exchange(firstGap, clusterSize);
        const Rank startRank = std::exchange(firstRank, Rank::Likely);
        // The break lies at the cluster boundary at or before the first sector that does not
        // fit, inside the fragment that holds it: the container's own tables (FAT, directory),
        // which usually come last, are placed first, so a fragment may go between two others.
        const std::uint64_t breakAt = misfit->offset / clusterSize * clusterSize;
        auto after = std::upper_bound(fragments.begin(), fragments.end(), breakAt,
            [](std::uint64_t at, const Fragment& fragment) { return at < fragment.fileOffset; });
        const Fragment holder = *std::prev(after);
        const auto insertAt = static_cast<std::size_t>(after - fragments.begin());
        if (breakAt <= holder.fileOffset) {
            // The fragment breaks off where it begins: the gap before it was the wrong one.
            if (backtrack())
                continue;
            return giveUp();
        }
        const std::uint64_t inPlace = holder.diskOffset + (breakAt - holder.fileOffset);
        // A FAT or directory sector says by itself that it is one: the nearest that is, is
        // taken. The tables lie after most of the file, beyond many gaps.
        const bool table = misfit->kind == Misfit::Kind::FatSector || misfit->kind == Misfit::Kind::DirectorySector;
        const std::uint64_t reach = table ? kTableSearchGaps * maxGap : maxGap;
        std::uint64_t bestBreak = breakAt;
        auto withFragment = [&](std::uint64_t from, std::uint64_t gap) {
            std::vector<Fragment> trial = fragments;
            trial.insert(trial.begin() + static_cast<std::ptrdiff_t>(insertAt),
                { from, holder.diskOffset + (from - holder.fileOffset) + gap });
            return trial;
        };
        std::optional<std::uint64_t> bestGap;
        std::optional<Misfit> bestReach;
        std::size_t checksHere = 0;
        // A gap that mends the sector may show an earlier one that does not fit, which the
        // wrong bytes here had hidden (a stream is read whole only once it is sound): the
        // nearest such gap is kept in case none fits further, and the earlier sector gets a
        // break of its own.
        std::optional<std::pair<std::uint64_t, std::optional<Misfit>>> mendsHere;
        Rank mendsRank = Rank::Likely;
        // A sector of zeros in place may be a lost sector of the document rather than a break:
        // taken as lost, how far would the document fit? A gap must do better.
        std::optional<std::uint64_t> lostReach;
        if (startGap == clusterSize) {
            FragmentSource source(medium, fragments, found.size);
            if (zeroed.size() < kMostZeroed && source.ReadAt(misfit->offset, candidate, kSector)
                && std::all_of(candidate, candidate + kSector, [](std::uint8_t byte) { return byte == 0; })) {
                std::vector<std::uint64_t> lost = zeroed;
                lost.insert(std::upper_bound(lost.begin(), lost.end(), misfit->offset), misfit->offset);
                FragmentSource trial(medium, fragments, found.size);
                const std::optional<Misfit> next = FirstMisfit(trial, lost);
                if (!next) {
                    zeroed = std::move(lost);
                    misfit = std::nullopt;
                    continue;
                }
                lostReach = next->offset;
            }
        }
        // Whether the document's own sector before the break is random bytes already (a
        // picture's): then a random candidate is as likely as any.
        bool documentRandomBefore = false;
        if (misfit->offset >= kSector) {
            FragmentSource source(medium, fragments, found.size);
            documentRandomBefore
                = source.ReadAt(misfit->offset - kSector, candidate, kSector) && SectorLooksRandom(candidate);
        }
        Rank chosenRank = startRank;
        bool searched = false;
        for (Rank rank = startRank; !bestGap && !searched; rank = Rank::Unlikely) {
            // The unlikely candidates are gone through again only where there are any.
            bool unlikelySeen = false;
            for (std::uint64_t gap = rank == startRank ? startGap : clusterSize; gap <= reach;
                 gap += clusterSize) {
                const std::uint64_t candidateAt = inPlace + gap + (misfit->offset - breakAt);
                if (candidateAt + kSector > medium.Size())
                    break;
                // Clusters another file holds are that file's, however well they would fit.
                if (IsClaimed(claimed, candidateAt / clusterSize * clusterSize, clusterSize))
                    continue;
                if (quickReadsLeft == 0) {
                    searched = true;
                    break;
                }
                --quickReadsLeft;
                // The cached bytes where the medium has them, without a copy.
                const std::uint8_t* sector = medium.Peek(candidateAt, kSector);
                if (!sector && medium.Read(candidateAt, candidate, kSector) == kSector)
                    sector = candidate;
                if (!sector || !CouldFit(*misfit, sector))
                    continue;
                if (RankOf(*misfit, sector, documentRandomBefore) != rank) {
                    unlikelySeen = true;
                    continue;
                }
                if (checksLeft == 0 || checksHere == kMostChecksPerBreak) {
                    searched = true;
                    break;
                }
                ++checksHere;
                // The nearest gap after which the document fits further: a file system fills the
                // free clusters that come next. Where the gap mends the sector but shows one before
                // it that does not fit, the break lies before that one.
                std::uint64_t from = breakAt;
                std::optional<Misfit> next;
                for (std::size_t moves = 0; moves < kMostBreakMoves && checksLeft > 0; ++moves) {
                    --checksLeft;
                    next = firstMisfit(withFragment(from, gap));
                    if (moves == 0 && !mendsHere && next && next->offset < breakAt) {
                        mendsHere = std::make_pair(gap, next);
                        mendsRank = rank;
                    }
                    const std::uint64_t earlier = next ? next->offset / clusterSize * clusterSize : 0;
                    // Text may be anyone's: a sector that reads as no text moves the break only
                    // where its cluster is clearly more random than the one after the gap.
                    const bool byText = next && next->kind == Misfit::Kind::Text
                        && !ClearlyMoreRandom(medium, holder.diskOffset + (earlier - holder.fileOffset),
                            holder.diskOffset + (earlier - holder.fileOffset) + gap, clusterSize);
                    if (table || !next || next->offset > misfit->offset || byText || earlier >= from
                        || earlier <= holder.fileOffset)
                        break;
                    from = earlier;
                }
                if (table || !next
                    || (next->offset > misfit->offset && (!lostReach || next->offset > *lostReach))) {
                    bestGap = gap;
                    bestBreak = from;
                    bestReach = std::move(next);
                    chosenRank = rank;
                    break;
                }
            }
            if (rank == Rank::Unlikely || !unlikelySeen)
                searched = true;
        }
        if (!bestGap && mendsHere) {
            bestGap = mendsHere->first;
            bestBreak = breakAt;
            bestReach = std::move(mendsHere->second);
            chosenRank = mendsRank;
        }
        if (!bestGap) {
            // No gap holds what the structure needs here: where the sector in place holds only
            // zeros, it is taken as lost and the document read on.
            FragmentSource source(medium, fragments, found.size);
            if (zeroed.size() >= kMostZeroed || !source.ReadAt(misfit->offset, candidate, kSector)
                || std::any_of(candidate, candidate + kSector, [](std::uint8_t byte) { return byte != 0; })) {
                if (backtrack())
                    continue;
                return giveUp();
            }
            zeroed.insert(std::upper_bound(zeroed.begin(), zeroed.end(), misfit->offset), misfit->offset);
            misfit = firstMisfit(fragments);
            continue;
        }
        choices.push_back({ fragments, zeroed, misfit, *bestGap + clusterSize, chosenRank });
        if (choices.size() > kMostChoicesKept)
            choices.erase(choices.begin());
        const std::uint64_t refined = EarliestBreak(medium, holder, bestBreak, *bestGap, clusterSize);
        if (refined < bestBreak) {
            std::vector<Fragment> trial = fragments;
            trial.insert(trial.begin() + static_cast<std::ptrdiff_t>(insertAt),
                { refined, holder.diskOffset + (refined - holder.fileOffset) + *bestGap });
            std::optional<Misfit> next = firstMisfit(trial);
            if (!next || (bestReach && next->offset >= bestReach->offset)) {
                fragments = std::move(trial);
                misfit = std::move(next);
                continue;
            }
        }
        fragments = withFragment(bestBreak, *bestGap);
        misfit = std::move(bestReach);
        // A fragment placed earlier (the tables) may start before where it was found: the
        // clusters just before it that the new fragment gives clearly more random bytes than
        // its own run would are its own.
        if (insertAt + 1 < fragments.size()) {
            const Fragment& before = fragments[insertAt];
            Fragment& next = fragments[insertAt + 1];
            bool moved = false;
            while (next.fileOffset >= before.fileOffset + 2 * clusterSize && next.diskOffset >= clusterSize
                && ClearlyMoreRandom(medium, before.diskOffset + (next.fileOffset - clusterSize - before.fileOffset),
                    next.diskOffset - clusterSize, clusterSize)) {
                next.fileOffset -= clusterSize;
                next.diskOffset -= clusterSize;
                moved = true;
            }
            if (moved)
                misfit = firstMisfit(fragments);
        }
    }
    if (misfit)
        return giveUp();
    FragmentSource source(medium, fragments, found.size);
    std::optional<FoundCompound> whole = ExamineCompoundBytes(source);
    if (!whole || (!whole->inOneRun && zeroed.empty()))
        return giveUp();
    Reassembled result = Result(fragments, zeroed.size(), zeroed.empty() && whole->inOneRun, std::nullopt);
    FragmentSource joined(medium, result.fragments, whole->size);
    result.unprovenBreak = FirstUnprovenBreak(joined, result.fragments, clusterSize);
    return result;
}

} // namespace kessarin::disk
