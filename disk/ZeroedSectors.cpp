/*
 * Finds the earliest file offset of a 512-byte sector that the compound file's structure needs but
 * that holds no sound data. FirstZeroedSector checks the container header, opens the compound file
 * and hands both to a Finder. The Finder first walks the FAT, directory, mini FAT and DIFAT
 * sectors. Then, when a Word 97 header and its table stream can be read, it checks the formatted
 * disk pages the two bin tables name and the zeroed sectors inside the header's table structures.
 * Every hit goes through Note, which keeps only the least offset, so the order of the checks does
 * not change the answer.
 */
#include "disk/ZeroedSectors.h"

#include "engine/cfb/CompoundFile.h"
#include "engine/word/Fib.h"
#include "platform/MemoryStream.h"

#include <algorithm>
#include <span>
#include <vector>

namespace kessarin::disk {

namespace {

constexpr std::uint64_t kSector = 512;
// Sector numbers from this value up are markers in the compound file format (end of chain, free
// and the like), not sectors.
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
// Streams larger than this (64 MiB) are not read into memory, and the checks that need them are
// skipped.
constexpr std::uint64_t kMaxStreamRead = 64 << 20;
// The printer's settings (driver, portrait, landscape) hold long runs of zeros of their own.
constexpr std::size_t kFirstPrinterPair = 27;
constexpr std::size_t kLastPrinterPair = 29;
// The bin tables of the formatted disk pages (characters, then paragraphs).
constexpr std::size_t kPlcfBteChpx = 0xFA;
constexpr std::size_t kPlcfBtePapx = 0x102;
// The most runs a page of character or paragraph properties holds.
constexpr std::uint8_t kMostCharacterRuns = 0x65;
constexpr std::uint8_t kMostParagraphRuns = 0x1D;

using Bytes = std::span<const std::uint8_t>;

bool AllZero(Bytes bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

std::uint32_t Get32(const std::uint8_t* at)
{
    return word::Read32({ at, 4 }, 0);
}

Bytes BytesOf(const TMemoryStream& stream)
{
    return { reinterpret_cast<const std::uint8_t*>(stream.Data()), static_cast<std::size_t>(stream.Size()) };
}

// The file offset of byte `at` of a planned stream.
std::optional<std::uint64_t> FileOffsetOf(const cfb::StreamPlan& plan, std::uint64_t at)
{
    // Walks the extents in order, subtracting each length. For example, with 512 bytes at 1024 and
    // then 512 at 4096, byte 600 lies 88 into the second extent, at 4184. A byte past the last
    // extent has no offset.
    for (const cfb::Extent& extent : plan.extents) {
        if (at < extent.length)
            return extent.offset + at;
        at -= extent.length;
    }
    return std::nullopt;
}

// Holds the file and the excused offsets by reference, so both must outlive it, and keeps the
// least offset any check has noted.
class Finder {
public:
    Finder(cfb::ByteSource& file, const std::vector<std::uint64_t>& excused)
        : m_file(file)
        , m_excused(excused)
    {
    }

    std::optional<std::uint64_t> First() const { return m_first; }

    // The sectors of the container's own tables.
    void CheckTables(const cfb::CompoundFile& compound, const std::uint8_t* header)
    {
        // The header's count of FAT sectors; only the first 109 are listed in the header itself
        // (from byte 76), the rest in DIFAT sectors.
        const std::uint32_t fatSectors = Get32(header + 44);
        for (std::uint32_t i = 0; i < fatSectors && i < 109; ++i)
            CheckFileSector(Get32(header + 76 + 4 * i));
        const std::vector<std::uint32_t>& fat = compound.Fat();
        // The header's first sector of the directory (48), the mini FAT (60) and the DIFAT (68).
        // Each chain stops at a marker, at a number past the FAT, or after as many steps as the
        // FAT has entries, so a looping chain still ends.
        for (const std::size_t field : { 48u, 60u, 68u }) {
            std::uint32_t sector = Get32(header + field);
            for (std::size_t steps = 0; sector < kMaxRegSect && sector < fat.size() && steps < fat.size(); ++steps) {
                CheckFileSector(sector);
                // The DIFAT's chain runs through its own sectors' last entries, not the FAT.
                if (field == 68) {
                    std::uint8_t bytes[kSector];
                    if (!m_file.ReadAt((std::uint64_t { sector } + 1) * kSector, bytes, kSector))
                        break;
                    sector = Get32(bytes + kSector - 4);
                } else {
                    sector = fat[sector];
                }
            }
        }
    }

    // Each formatted disk page a bin table names: its last byte counts its runs, and its
    // first offsets rise from the one the bin table gives.
    void CheckPages(Bytes word, Bytes table, const cfb::StreamPlan& wordPlan, const cfb::StreamPlan& tablePlan,
        std::size_t fibField, std::uint8_t mostRuns)
    {
        const std::uint64_t fc = word::Read32(word, fibField);
        const std::uint64_t lcb = word::Read32(word, fibField + 4);
        // A bin table is count + 1 positions of 4 bytes followed by count page numbers of 4 bytes,
        // so lcb = 8 * count + 4; for example, lcb 28 gives 3 pages. Below 12 it would name no
        // page.
        if (lcb < 12 || fc + lcb > table.size() || (lcb - 4) % 8 != 0)
            return;
        const Bytes plc = table.subspan(static_cast<std::size_t>(fc), static_cast<std::size_t>(lcb));
        const std::size_t count = static_cast<std::size_t>((lcb - 4) / 8);
        // The bin table itself first: rising positions, and pages inside the Word stream after
        // its header. A page it names wrongly says nothing of the page.
        for (std::size_t i = 0; i <= count; ++i) {
            const bool rising = i == 0 || word::Read32(plc, 4 * i) > word::Read32(plc, 4 * (i - 1));
            // The low 22 bits give the page number in the Word stream. Position count has no page,
            // so 1 stands in and only its rise is checked. Page 0 would be the header's own
            // sector.
            const std::uint64_t page = i < count ? word::Read32(plc, 4 * (count + 1) + 4 * i) & 0x3FFFFFu : 1;
            if (!rising || page == 0 || (page + 1) * kSector > word.size()) {
                // The file sector holding the faulty position of the bin table is noted, and no
                // page is checked.
                if (auto at = FileOffsetOf(tablePlan, fc + 4 * std::uint64_t { i }))
                    Note(*at / kSector * kSector);
                return;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t page = std::uint64_t { word::Read32(plc, 4 * (count + 1) + 4 * i) & 0x3FFFFFu } * kSector;
            if (page + kSector > word.size())
                continue;
            const Bytes bytes = word.subspan(static_cast<std::size_t>(page), kSector);
            // The page's last byte counts its runs, and its first runs + 1 offsets must strictly
            // rise; a zeroed page fails at once with a count of 0.
            const std::uint8_t runs = bytes[kSector - 1];
            bool fits = runs >= 1 && runs <= mostRuns;
            for (std::size_t run = 0; fits && run < runs; ++run)
                fits = word::Read32(bytes, 4 * run) < word::Read32(bytes, 4 * (run + 1));
            if (!fits) {
                if (auto at = FileOffsetOf(wordPlan, page))
                    Note(*at);
            }
        }
    }

    // Whole sectors of the table stream inside the structures the Word header places there.
    void CheckTableStructures(Bytes word, Bytes table, const cfb::StreamPlan& tablePlan)
    {
        // The count the header states is capped at the Word 97 number of pairs. Pairs that are
        // empty, that reach past the table stream, or that hold the printer's settings are left
        // out.
        const std::size_t pairs = std::min<std::size_t>(word::Read16(word, kRgFcLcbCount), kWord97Pairs);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        for (std::size_t i = 0; i < pairs && kRgFcLcb + 8 * i + 8 <= word.size(); ++i) {
            const std::uint64_t fc = word::Read32(word, kRgFcLcb + 8 * i);
            const std::uint64_t lcb = word::Read32(word, kRgFcLcb + 8 * i + 4);
            if (lcb == 0 || fc + lcb > table.size() || (i >= kFirstPrinterPair && i <= kLastPrinterPair))
                continue;
            spans.emplace_back(fc, fc + lcb);
        }
        // Only a sector lying wholly inside one structure counts, so a sector partly outside every
        // structure is never noted, even when it is all zeros.
        for (std::uint64_t sector = 0; sector * kSector + kSector <= table.size(); ++sector) {
            const std::uint64_t from = sector * kSector;
            const bool inside = std::any_of(spans.begin(), spans.end(),
                [&](const auto& span) { return span.first <= from && from + kSector <= span.second; });
            if (inside && AllZero(table.subspan(static_cast<std::size_t>(from), kSector))) {
                if (auto at = FileOffsetOf(tablePlan, from))
                    Note(*at / kSector * kSector);
            }
        }
    }

private:
    void CheckFileSector(std::uint32_t sector)
    {
        // Sector n lies at (n + 1) * 512 because the header fills the first 512 bytes.
        const std::uint64_t at = (std::uint64_t { sector } + 1) * kSector;
        std::uint8_t bytes[kSector];
        if (at + kSector <= m_file.Size() && m_file.ReadAt(at, bytes, kSector) && AllZero(bytes))
            Note(at);
    }

    void Note(std::uint64_t at)
    {
        // The binary search needs excused to be sorted. The least offset wins, so the checks may
        // note in any order.
        if (!std::binary_search(m_excused.begin(), m_excused.end(), at))
            m_first = m_first ? std::min(*m_first, at) : at;
    }

    cfb::ByteSource& m_file;
    const std::vector<std::uint64_t>& m_excused;
    std::optional<std::uint64_t> m_first;
};

} // namespace

std::optional<std::uint64_t> FirstZeroedSector(cfb::ByteSource& file, const std::vector<std::uint64_t>& excused)
{
    std::uint8_t header[kSector];
    // The low 16 bits at offset 30 are the header's sector shift, and 9 means 512-byte sectors,
    // which every check here counts in; any other value reports nothing.
    if (file.Size() < kSector || !file.ReadAt(0, header, kSector) || Get32(header + 30) % 65536 != 9)
        return std::nullopt;
    auto compound = cfb::CompoundFile::Open(file);
    if (!compound)
        return std::nullopt;
    Finder finder(file, excused);
    finder.CheckTables(compound.value(), header);
    auto wordEntry = compound->FindTopLevelStream("WordDocument");
    // From here on, each missing or unreadable step returns only what the earlier checks found.
    if (!wordEntry)
        return finder.First();
    auto wordPlan = compound->PlanStream(*wordEntry);
    TMemoryStream wordStream;
    if (!wordPlan || wordPlan->size > kMaxStreamRead || !compound->ReadStream(*wordEntry, wordStream))
        return finder.First();
    const Bytes word = BytesOf(wordStream);
    auto fib = word::ReadFib(word, word.size(), word::FibTrust::Named);
    // The formatting's places are read from the Word 97 header only.
    if (!fib || fib->layout != word::FibLayout::Word97)
        return finder.First();
    // The Word header names which of the two table streams holds its tables.
    auto tableEntry = compound->FindTopLevelStream(fib->UsesTable1() ? "1Table" : "0Table");
    if (!tableEntry)
        return finder.First();
    auto tablePlan = compound->PlanStream(*tableEntry);
    TMemoryStream tableStream;
    if (!tablePlan || tablePlan->size > kMaxStreamRead || !compound->ReadStream(*tableEntry, tableStream))
        return finder.First();
    const Bytes table = BytesOf(tableStream);
    // Character pages are checked first, then paragraph pages, each against the most runs its kind
    // of page holds.
    finder.CheckPages(word, table, wordPlan.value(), tablePlan.value(), kPlcfBteChpx, kMostCharacterRuns);
    finder.CheckPages(word, table, wordPlan.value(), tablePlan.value(), kPlcfBtePapx, kMostParagraphRuns);
    finder.CheckTableStructures(word, table, tablePlan.value());
    return finder.First();
}

} // namespace kessarin::disk
