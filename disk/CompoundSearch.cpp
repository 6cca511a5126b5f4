#include "disk/CompoundSearch.h"

#include "disk/CipheredInPlace.h"
#include "disk/ZeroedSectors.h"

#include "engine/cfb/CompoundFile.h"
#include "engine/word/EmbeddedDocument.h"
#include "engine/word/Fib.h"
#include "engine/word/PieceTable.h"
#include "engine/word/PieceText.h"
#include "platform/MemoryStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace kessarin::disk {

namespace {

constexpr std::uint8_t kSignature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
constexpr std::uint64_t kBoundary = 512;
constexpr std::uint64_t kChunk = 4 << 20;
// Word streams and table streams read whole for the checks, up to this size.
constexpr std::uint64_t kMaxStreamRead = 64 << 20;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
// Text is judged a sector's worth at a time; a few bytes say too little to be judged.
constexpr std::uint64_t kJudgedBlock = 512;
constexpr std::uint64_t kSmallestJudged = 32;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
// Word 97 and later headers (Word 6.0 and 95 number theirs below).
constexpr std::uint16_t kFirstWord97Fib = 105;

std::uint16_t Get16(const std::uint8_t* at)
{
    return word::Read16({ at, 2 }, 0);
}

std::uint32_t Get32(const std::uint8_t* at)
{
    return word::Read32({ at, 4 }, 0);
}

// A directory sector of a compound file: four (or 32) entries, each empty or named.
bool LooksLikeDirectorySector(const std::vector<std::uint8_t>& sector)
{
    for (std::size_t at = 0; at + 128 <= sector.size(); at += 128) {
        const std::uint8_t* entry = sector.data() + at;
        const std::uint16_t nameBytes = Get16(entry + 64);
        const std::uint8_t type = entry[66];
        if (type == 0)
            continue;
        // The root's name is read by nobody, and some writers leave it unterminated.
        if ((type != 1 && type != 2 && type != 5) || nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0
            || (type != 5 && Get16(entry + nameBytes - 2) != 0) || entry[67] > 1)
            return false;
    }
    return true;
}

// Every sector along the directory's chain holds directory entries.
bool DirectoryInPlace(const cfb::CompoundFile& file, cfb::ByteSource& window, const std::uint8_t* header)
{
    const std::vector<std::uint32_t>& fat = file.Fat();
    const std::uint32_t sectorSize = file.SectorSize();
    std::vector<std::uint8_t> sector(sectorSize);
    std::uint32_t directory = Get32(header + 48);
    for (std::uint64_t steps = 0; directory < kMaxRegSect; ++steps) {
        if (directory >= fat.size() || steps > fat.size())
            return false;
        if (!window.ReadAt((std::uint64_t { directory } + 1) * sectorSize, sector.data(), sectorSize)
            || !LooksLikeDirectorySector(sector))
            return false;
        directory = fat[directory];
    }
    return true;
}

// Every sector's worth of the text reads as text of the document's kind: foreign bytes in
// place of the text fail here. The ranges are (offset, length) in the Word stream.
bool TextInPlace(cfb::CompoundFile& file, std::uint32_t wordEntry,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, word::FibLayout layout)
{
    TMemoryStream stream;
    if (!file.ReadStream(wordEntry, stream))
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.Data());
    const auto size = static_cast<std::uint64_t>(stream.Size());
    for (const auto& [offset, length] : ranges) {
        const std::uint64_t end = std::min(size, offset + length);
        // Each block ends at a sector's end, so that each judgement speaks for one sector.
        for (std::uint64_t at = offset; at < end; at = (at / kJudgedBlock + 1) * kJudgedBlock) {
            const std::uint64_t judged = std::min((at / kJudgedBlock + 1) * kJudgedBlock, end) - at;
            if (judged >= kSmallestJudged
                && !ReadsAsText({ bytes + at, static_cast<std::size_t>(judged) }, layout == word::FibLayout::Word6))
                return false;
        }
    }
    return true;
}

// Why the file is not taken as stored in one run, or empty when it is.
std::string CheckInPlace(cfb::CompoundFile& file, cfb::ByteSource& window, const std::uint8_t* header,
    std::uint32_t wordEntry, BytesOrder order)
{
    const std::vector<std::uint32_t>& fat = file.Fat();
    const std::uint32_t sectorSize = file.SectorSize();
    // Every entry a mark or a sector of the file: foreign bytes in a FAT sector fail here.
    std::uint64_t fatMarked = 0;
    for (std::uint32_t next : fat) {
        if (next == kFatSect)
            ++fatMarked;
        else if (next < kMaxRegSect && next >= fat.size())
            return "a FAT sector names sectors beyond the FAT";
    }
    if (fatMarked != Get32(header + 44))
        return "the FAT does not mark its own sectors";
    for (std::uint32_t i = 0; i < 109 && i < Get32(header + 44); ++i) {
        const std::uint32_t sector = Get32(header + 76 + 4 * i);
        if (sector >= fat.size() || fat[sector] != kFatSect)
            return "a FAT sector is not where the header says";
    }
    std::uint32_t difat = Get32(header + 68);
    for (std::uint32_t steps = 0; difat < kMaxRegSect && steps < Get32(header + 72); ++steps) {
        if (difat >= fat.size() || fat[difat] != kDifSect)
            return "a DIFAT sector is not where the header says";
        std::vector<std::uint8_t> sector(sectorSize);
        if (!window.ReadAt((std::uint64_t { difat } + 1) * sectorSize, sector.data(), sectorSize))
            return "a DIFAT sector cannot be read";
        difat = Get32(sector.data() + sectorSize - 4);
    }
    if (!DirectoryInPlace(file, window, header))
        return "a directory sector is not where the FAT says";
    // Every stream's chain holds its size.
    const auto& entries = file.Directory();
    for (std::uint32_t index = 0; index < entries.size(); ++index) {
        if (entries[index].type == 2 && !file.PlanStream(index))
            return "a stream's chain is broken";
    }
    // The Word header where the directory says, and the piece table where the header says.
    auto wordPlan = file.PlanStream(wordEntry);
    if (!wordPlan)
        return "the Word stream's chain is broken";
    std::vector<std::uint8_t> fibBytes(static_cast<std::size_t>(std::min<std::uint64_t>(wordPlan->size, 1472)));
    if (!file.ReadPrefix(wordPlan.value(), fibBytes.data(), fibBytes.size()))
        return "the Word header cannot be read";
    // An encrypted document's ciphered piece table and text cannot be told from foreign bytes:
    // only its plain parts are checked, and only where nothing but its place on the medium
    // can have moved them (not in fragments a search put together).
    if (word::StartsLikeFib(fibBytes) && FibSaysEncrypted(fibBytes) && word::Read16(fibBytes, 2) >= kFirstWord97Fib) {
        if (order != BytesOrder::AsStored)
            return "its text and tables are ciphered";
        return CipheredDocumentInPlace(file, window, header, fibBytes);
    }
    auto fib = word::ReadFib(fibBytes, wordPlan->size, word::FibTrust::Named);
    if (!fib || !word::StartsLikeFib(fibBytes))
        return "no Word header where the directory says";
    // Without a piece table, the text is one run from fcMin to fcMac.
    if ((!fib->IsComplex() && fib->layout == word::FibLayout::Word6) || fib->lcbClx == 0) {
        if (fib->fcMin < 0 || fib->fcMac <= fib->fcMin || wordPlan->size > kMaxStreamRead)
            return {};
        const std::uint64_t from = static_cast<std::uint64_t>(fib->fcMin);
        if (!TextInPlace(file, wordEntry, { { from, static_cast<std::uint64_t>(fib->fcMac) - from } }, fib->layout))
            return "the text is not where the Word header says";
        return {};
    }
    std::optional<std::uint32_t> tableEntry;
    if (fib->layout == word::FibLayout::Word6)
        tableEntry = wordEntry;
    else
        tableEntry = file.FindTopLevelStream(fib->UsesTable1() ? "1Table" : "0Table");
    if (!tableEntry)
        return "the table stream is missing";
    auto tablePlan = file.PlanStream(*tableEntry);
    if (!tablePlan || tablePlan->size > kMaxStreamRead)
        return "the table stream cannot be read";
    TMemoryStream table;
    if (!file.ReadStream(*tableEntry, table))
        return "the table stream cannot be read";
    const std::uint64_t end = std::uint64_t { fib->fcClx } + fib->lcbClx;
    if (end > static_cast<std::uint64_t>(table.Size()))
        return "the piece table lies beyond its stream";
    std::span<const std::uint8_t> clx(
        reinterpret_cast<const std::uint8_t*>(table.Data()) + fib->fcClx, fib->lcbClx);
    auto pieces = word::ReadPieceTable(clx, fib->layout, wordPlan->size);
    if (!pieces || pieces->brokenOff || pieces->unreadable != 0)
        return "no piece table where the Word header says";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const word::Piece& piece : pieces->pieces)
        ranges.emplace_back(piece.offset, piece.ByteLength());
    if (wordPlan->size <= kMaxStreamRead && !TextInPlace(file, wordEntry, ranges, fib->layout))
        return "the text is not where the piece table says";
    return {};
}

} // namespace

double BitsPerByte(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint32_t, 256> counts {};
    for (std::uint8_t byte : bytes)
        ++counts[byte];
    double bits = 0;
    for (std::uint32_t count : counts) {
        if (count == 0)
            continue;
        const double share = static_cast<double>(count) / static_cast<double>(bytes.size());
        bits -= share * std::log2(share);
    }
    return bits;
}

bool LooksRandom(std::span<const std::uint8_t> bytes)
{
    // Fewer bytes than this cannot spread far enough to tell.
    constexpr std::size_t kFewestJudged = 256;
    constexpr double kRandomBits = 6.5;
    return bytes.size() >= kFewestJudged && BitsPerByte(bytes) >= kRandomBits;
}

bool ReadsAsText(std::span<const std::uint8_t> bytes, bool eightBitOnly)
{
    const word::BlockText kind = word::JudgeBlock(bytes, eightBitOnly);
    return kind != word::BlockText::Binary && kind != word::BlockText::Nothing && !LooksRandom(bytes);
}

std::optional<FoundCompound> ExamineCompoundBytes(cfb::ByteSource& source, BytesOrder order)
{
    std::uint8_t header[kBoundary];
    if (source.Size() < kBoundary || !source.ReadAt(0, header, kBoundary))
        return std::nullopt;
    std::optional<std::uint64_t> windowSize = word::CompoundRoom(header, source.Size());
    if (!windowSize)
        return std::nullopt;
    word::WindowSource window(source, 0, *windowSize);
    FoundCompound found;
    auto file = cfb::CompoundFile::Open(window);
    std::optional<std::uint32_t> wordEntry;
    if (file)
        wordEntry = file->FindTopLevelStream("WordDocument");
    if (!wordEntry) {
        // A sound container of something else (a workbook, a presentation) is no document.
        if (file && DirectoryInPlace(file.value(), window, header))
            return std::nullopt;
        // Tables that are not in place: the document may still be read by its Word header,
        // within what its header allows it to span.
        found.sectorSize = 1u << Get16(header + 30);
        found.size = *windowSize;
        found.opens = false;
        found.broken = "its container's tables are not in place";
        return found;
    }
    found.sectorSize = file->SectorSize();
    const std::uint64_t last = word::LastSectorInUse(file.value(), header);
    found.size = std::min<std::uint64_t>((last + 2) * found.sectorSize, *windowSize);
    found.broken = CheckInPlace(file.value(), window, header, *wordEntry, order);
    if (found.broken.empty() && FirstZeroedSector(window))
        found.broken = "a sector its own structure needs holds only zeros";
    found.inOneRun = found.broken.empty();
    return found;
}

std::optional<FoundCompound> ExamineCompound(Medium& medium, std::uint64_t offset)
{
    if (offset >= medium.Size())
        return std::nullopt;
    MediumBytes bytes(medium);
    word::WindowSource rest(bytes, offset, medium.Size() - offset);
    std::optional<FoundCompound> found = ExamineCompoundBytes(rest, BytesOrder::AsStored);
    if (found) {
        found->offset = offset;
        found->unknown = medium.HasUnknown(offset, found->size);
    }
    return found;
}

SearchTotals SearchCompoundFiles(
    Medium& medium, const SearchOptions& options, const std::function<void(const FoundCompound&)>& found)
{
    SearchTotals totals;
    std::vector<std::uint8_t> chunk(kChunk);
    std::uint64_t offset = 0;
    const std::uint64_t size = medium.Size();
    while (offset < size) {
        if (options.stop && options.stop->load()) {
            totals.stopped = true;
            break;
        }
        const std::uint64_t got = medium.Read(offset, chunk.data(), std::min<std::uint64_t>(kChunk, size - offset));
        if (got == 0)
            break;
        std::uint64_t next = offset + got;
        for (std::uint64_t at = 0; at + sizeof kSignature <= got; at += kBoundary) {
            if (std::memcmp(chunk.data() + at, kSignature, sizeof kSignature) != 0) {
                if (options.wordHeader && chunk[at + 1] == 0xA5 && (chunk[at] == 0xEC || chunk[at] == 0xDC))
                    options.wordHeader(offset + at);
                continue;
            }
            std::optional<FoundCompound> compound = ExamineCompound(medium, offset + at);
            if (!compound)
                continue;
            found(*compound);
            if (compound->inOneRun) {
                // Its sectors are its own: the search goes on after it.
                const std::uint64_t after = (offset + at + compound->size + kBoundary - 1) / kBoundary * kBoundary;
                if (after >= offset + got) {
                    next = after;
                    break;
                }
                at = after - offset - kBoundary;
            }
        }
        offset = next;
        totals.searched = std::min(offset, size);
        if (options.progress)
            options.progress(totals.searched);
    }
    totals.searched = std::min(offset, size);
    return totals;
}

} // namespace kessarin::disk
