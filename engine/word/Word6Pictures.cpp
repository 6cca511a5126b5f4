#include "engine/word/Word6Pictures.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kessarin::word {

using Bytes = std::span<const std::uint8_t>;

namespace {

// The FIB's bin table of the character pages (fc/lcb), and the count of pages it may leave out
// (a fast save's), which follow its last one.
constexpr std::size_t kPlcfBteChpx = 0xB8;
constexpr std::size_t kCpnBteChp = 0x18E;
constexpr std::size_t kPageSize = 512;
constexpr std::size_t kMostPages = 0x10000;

// The character sprms read, and the operand size of each one-byte code: fixed, or a length
// byte first (kVariable); a code not named has no known size.
constexpr std::uint8_t kPicLocation = 68;
constexpr std::uint8_t kOle2 = 75;
constexpr int kVariable = -1;
constexpr int kUnknown = -2;

int OperandSize(std::uint8_t sprm)
{
    switch (sprm) {
    case 82: // the default properties
    case 83: // plain
        return sprm == 83 ? 0 : kVariable;
    case 65: case 66: case 67: case 71: case 75: case 85: case 86: case 87: case 88: case 89: case 90: case 91:
    case 92: case 94: case 98: case 100: case 102: case 104: case 117: case 118:
        return 1;
    case 69: case 72: case 80: case 93: case 96: case 97: case 99: case 101: case 107: case 109: case 110:
        return 2;
    case 73: case 95:
        return 3;
    case 70:
        return 4;
    case 68: case 74: case 81: case 103: case 105: case 106: case 108:
        return kVariable;
    default:
        return kUnknown;
    }
}

// The picture a property list gives, if it gives a location.
std::optional<Word6Picture> PictureOf(Bytes grpprl)
{
    std::optional<std::uint32_t> location;
    bool object = false;
    for (std::size_t at = 0; at < grpprl.size();) {
        const std::uint8_t sprm = grpprl[at++];
        int size = OperandSize(sprm);
        if (size == kUnknown)
            break;
        if (size == kVariable) {
            if (at >= grpprl.size())
                break;
            size = grpprl[at++];
        }
        if (static_cast<std::size_t>(size) > grpprl.size() - at)
            break;
        const Bytes operand = grpprl.subspan(at, static_cast<std::size_t>(size));
        at += static_cast<std::size_t>(size);
        if (sprm == kPicLocation && operand.size() >= 4)
            location = Read32(operand, 0);
        else if (sprm == kOle2 && !operand.empty())
            object = operand[0] != 0;
    }
    if (!location)
        return std::nullopt;
    return Word6Picture { *location, object };
}

} // namespace

std::map<std::uint32_t, Word6Picture> ReadWord6Pictures(const Fib& fib, Bytes wordStream)
{
    std::map<std::uint32_t, Word6Picture> pictures;
    if (fib.layout != FibLayout::Word6 || wordStream.size() < kCpnBteChp + 2)
        return pictures;
    // The bin table: n + 1 offsets, then n page numbers of two bytes.
    const std::uint32_t tableAt = Read32(wordStream, kPlcfBteChpx);
    const std::uint32_t tableSize = Read32(wordStream, kPlcfBteChpx + 4);
    std::vector<std::uint32_t> pages;
    if (tableAt < wordStream.size() && tableSize <= wordStream.size() - tableAt && tableSize >= 4 + 6) {
        const Bytes table = wordStream.subspan(tableAt, tableSize);
        const std::size_t count = std::min((table.size() - 4) / 6, kMostPages);
        for (std::size_t i = 0; i < count; ++i)
            pages.push_back(Read16(table, 4 * (count + 1) + 2 * i));
    }
    const std::size_t stated = Read16(wordStream, kCpnBteChp);
    while (!pages.empty() && pages.size() < stated)
        pages.push_back(pages.back() + 1);

    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (const std::uint32_t page : pages) {
        const std::uint64_t pageAt = std::uint64_t { page } * kPageSize;
        if (pageAt >= wordStream.size() || wordStream.size() - pageAt < kPageSize)
            continue;
        const Bytes fkp = wordStream.subspan(static_cast<std::size_t>(pageAt), kPageSize);
        // The page: run count last, n + 1 offsets, then each run's word offset of its properties.
        const std::size_t runs = fkp[kPageSize - 1];
        if (runs == 0 || 4 * (runs + 1) + runs > kPageSize - 1)
            continue;
        for (std::size_t i = 0; i < runs; ++i) {
            const std::size_t offset = std::size_t { fkp[4 * (runs + 1) + i] } * 2;
            if (offset == 0 || offset >= kPageSize - 1)
                continue;
            const std::size_t size = fkp[offset];
            if (size > kPageSize - 1 - offset)
                continue;
            const std::optional<Word6Picture> picture = PictureOf(fkp.subspan(offset + 1, size));
            if (!picture)
                continue;
            // Each picture has a location of its own, so its character is a run of its own.
            pictures.emplace(Read32(fkp, 4 * i), *picture);
        }
    }
    return pictures;
}

} // namespace kessarin::word
