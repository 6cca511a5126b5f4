#include "engine/word/PieceTable.h"

#include <cstring>

namespace kessarin::word {

namespace {

constexpr std::uint8_t kPrc = 0x01;
constexpr std::uint8_t kPcdt = 0x02;
constexpr std::size_t kPcdSize = 8;
constexpr std::size_t kCpSize = 4;
// A property block holds at most this many bytes.
constexpr std::int16_t kLargestGrpprl = 0x3FA2;
constexpr std::uint32_t kCompressed = 0x40000000;
constexpr std::uint32_t kFcMask = 0x3FFFFFFF;
// No text lies inside the FIB: a piece starting there is damage (a zeroed descriptor says 0).
constexpr std::uint64_t kFirstTextOffset = 0x100;

// The size of the property blocks at the start of clx, or nothing when they do not parse.
std::optional<std::size_t> SkipPropertyBlocks(std::span<const std::uint8_t> clx)
{
    std::size_t at = 0;
    while (at < clx.size() && clx[at] == kPrc) {
        auto size = static_cast<std::int16_t>(Read16(clx, at + 1));
        if (size < 0 || size > kLargestGrpprl || clx.size() - at < 3 + static_cast<std::size_t>(size))
            return std::nullopt;
        at += 3 + static_cast<std::size_t>(size);
    }
    return at;
}

// Reads the PlcPcd that follows a Pcdt's clxt and lcb: lcb bytes, of which available are there.
Result<PieceTable> ReadPlcPcd(
    std::span<const std::uint8_t> plc, std::uint32_t lcb, FibLayout layout, std::uint64_t streamSize)
{
    if (lcb < kCpSize * 2 + kPcdSize)
        return ParseError { "the piece table is too small", 0 };
    PieceTable table;
    const std::size_t count = (lcb - kCpSize) / (kCpSize + kPcdSize);
    table.declared = count;
    const std::size_t descriptors = kCpSize * (count + 1);
    auto cpAt = [&](std::size_t index) -> std::optional<std::uint32_t> {
        std::size_t at = kCpSize * index;
        if (at + kCpSize > plc.size())
            return std::nullopt;
        return Read32(plc, at);
    };
    if (cpAt(0) != std::optional<std::uint32_t> { 0 })
        return ParseError { "the piece table does not start at character 0", 0 };
    std::uint64_t read = 0;

    for (std::size_t i = 0; i < count; ++i) {
        std::optional<std::uint32_t> start = cpAt(i);
        std::optional<std::uint32_t> end = cpAt(i + 1);
        std::size_t pcdAt = descriptors + kPcdSize * i;
        // Positions must rise and stay below 2^31, and the descriptor must be there.
        if (!start || !end || *end <= *start || *end > 0x7FFFFFFFu || pcdAt + kPcdSize > plc.size()) {
            table.brokenOff = true;
            break;
        }
        table.cpEnd = *end;
        std::uint32_t fc = Read32(plc, pcdAt + 2);
        Piece piece;
        piece.cpStart = *start;
        piece.cpEnd = *end;
        if (layout == FibLayout::Word6) {
            piece.offset = fc;
            piece.eightBit = true;
        } else {
            piece.eightBit = (fc & kCompressed) != 0;
            piece.offset = piece.eightBit ? (fc & kFcMask) / 2 : (fc & kFcMask);
        }
        if (piece.offset < kFirstTextOffset || piece.offset >= streamSize) {
            ++table.unreadable;
            continue;
        }
        // Pieces never share bytes: more text than the stream holds is a table that lies, and
        // reading it would multiply the stream.
        read += std::min(piece.ByteLength(), streamSize - piece.offset);
        if (read > streamSize) {
            table.brokenOff = true;
            break;
        }
        table.pieces.push_back(piece);
    }
    if (table.pieces.empty() && table.brokenOff && table.cpEnd == 0)
        return ParseError { "the piece table breaks off before its first piece", 0 };
    return table;
}

} // namespace

Result<PieceTable> ReadPieceTable(
    std::span<const std::uint8_t> clx, FibLayout layout, std::uint64_t streamSize)
{
    std::optional<std::size_t> at = SkipPropertyBlocks(clx);
    if (!at || *at >= clx.size() || clx[*at] != kPcdt)
        return ParseError { "no piece table in the Clx", static_cast<std::int64_t>(at.value_or(0)) };
    std::uint32_t lcb = Read32(clx, *at + 1);
    std::span<const std::uint8_t> rest
        = clx.size() - *at >= 5 ? clx.subspan(*at + 5) : std::span<const std::uint8_t> {};
    // A size that cannot be (damage) gives way to what the Clx holds.
    if (lcb < kCpSize || (lcb - kCpSize) % (kCpSize + kPcdSize) != 0) {
        std::size_t held = rest.size();
        if (held < kCpSize)
            return ParseError { "the piece table's size cannot be", static_cast<std::int64_t>(*at) };
        lcb = static_cast<std::uint32_t>(held - (held - kCpSize) % (kCpSize + kPcdSize));
    }
    return ReadPlcPcd(rest.first(std::min<std::size_t>(rest.size(), lcb)), lcb, layout, streamSize);
}

namespace {

// One pass over bytes. With total set, a table must end at that character; without, a whole
// table whose property blocks fill the Clx size the FIB gives exactly will do.
std::optional<FoundPieceTable> SearchPieceTable(
    std::span<const std::uint8_t> bytes, const Fib& fib, std::uint64_t streamSize, std::uint64_t total)
{
    // Candidates are parsed within a budget in proportion to the bytes, so no arrangement of
    // bytes makes the search slower than a few passes over them.
    std::uint64_t budget = 8 * std::uint64_t { bytes.size() } + 4096;
    std::optional<FoundPieceTable> best;
    int bestScore = -1;
    const std::uint8_t* const begin = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    while (at + 9 <= size) {
        const void* hit = std::memchr(begin + at, kPcdt, size - 8 - at);
        if (!hit)
            break;
        std::size_t p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - begin);
        at = p + 1;
        std::uint32_t lcb = Read32(bytes, p + 1);
        if (lcb < kCpSize * 2 + kPcdSize || (lcb - kCpSize) % (kCpSize + kPcdSize) != 0 || size - p - 5 < lcb
            || Read32(bytes, p + 5) != 0)
            continue;
        std::size_t clxSize = 5 + std::size_t { lcb };
        std::size_t count = (lcb - kCpSize) / (kCpSize + kPcdSize);
        std::uint32_t last = Read32(bytes, p + 5 + kCpSize * count);
        if (total != 0 ? last != total : (last == 0 || clxSize > fib.lcbClx))
            continue;
        if (budget == 0)
            break;
        Result<PieceTable> table = ReadPlcPcd(bytes.subspan(p + 5, lcb), lcb, fib.layout, streamSize);
        std::uint64_t work = table ? 12 * (table->pieces.size() + table->unreadable + 1) : 12;
        budget -= std::min(budget, work);
        // A table that ends at the FIB's count may have lost a piece to damage; one found
        // without that agreement must be whole.
        if (!table || table->brokenOff || (total == 0 && table->unreadable != 0))
            continue;
        // The property blocks before it should fill the Clx up to the table exactly.
        std::size_t clxStart = p;
        bool agrees = false;
        if (fib.lcbClx >= clxSize && fib.lcbClx - clxSize <= p) {
            clxStart = p - (fib.lcbClx - clxSize);
            budget -= std::min<std::uint64_t>(budget, p - clxStart);
            std::optional<std::size_t> blocks = SkipPropertyBlocks(bytes.subspan(clxStart, p - clxStart));
            agrees = blocks && *blocks == p - clxStart;
        }
        if (total == 0 && !agrees)
            continue;
        int score = (agrees ? 2 : 0) + (table->unreadable == 0 ? 1 : 0);
        if (!best || score > bestScore) {
            best = FoundPieceTable { agrees ? clxStart : p, std::move(table.value()) };
            bestScore = score;
            if (score == 3)
                break;
        }
    }
    return best;
}

} // namespace

std::optional<FoundPieceTable> FindPieceTable(
    std::span<const std::uint8_t> bytes, const Fib& fib, std::uint64_t streamSize)
{
    // Counts set aside as damage leave the table's length unknown; a count changed by damage
    // that still looks possible shows as no table ending where it says.
    if (!fib.countsRepaired)
        if (auto found = SearchPieceTable(bytes, fib, streamSize, fib.TotalCp()))
            return found;
    return SearchPieceTable(bytes, fib, streamSize, 0);
}

} // namespace kessarin::word
