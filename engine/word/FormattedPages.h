#pragma once

// The formatted disk pages of Word 6.0/95 and Word 97-2003 alike: a plex of page numbers, and
// each page's runs of bytes with their entries.
#include "engine/word/Fib.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kessarin::word::pages {

constexpr std::size_t kPageSize = 512;

// A page of a plex of formatted disk pages, and the bytes of the Word stream its runs cover.
struct PageEntry {
    std::uint32_t fcStart = 0;
    std::uint32_t fcEnd = 0;
    std::uint32_t page = 0;
};

// A plex of formatted-disk-page numbers: n + 1 positions, then n page numbers of numberSize
// bytes (4 in Word 97, of which 22 bits count, 2 in Word 6.0/95).
inline std::vector<PageEntry> PagesOf(std::span<const std::uint8_t> plc, std::size_t numberSize)
{
    std::vector<PageEntry> pages;
    const std::size_t each = 4 + numberSize;
    if (plc.size() < 4 + each || (plc.size() - 4) % each != 0)
        return pages;
    const std::size_t count = (plc.size() - 4) / each;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 4 * (count + 1) + numberSize * i;
        const std::uint32_t page = numberSize == 4 ? Read32(plc, at) & 0x3FFFFFu : Read16(plc, at);
        pages.push_back({ Read32(plc, 4 * i), Read32(plc, 4 * (i + 1)), page });
    }
    return pages;
}

// The runs a page holds: count (its last byte) + 1 rising positions, then the count entries.
// False when the page does not read as one, or its runs stray outside the bytes its plex
// gives it (a page overwritten by other bytes).
template <typename Each>
bool ForEachEntry(std::span<const std::uint8_t> page, const PageEntry& entry, std::size_t entrySize, Each each)
{
    const std::size_t count = page[kPageSize - 1];
    if (count == 0 || 4 * (count + 1) + entrySize * count > kPageSize - 1)
        return false;
    if (Read32(page, 0) < entry.fcStart || Read32(page, 4 * count) > entry.fcEnd)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (Read32(page, 4 * (i + 1)) <= Read32(page, 4 * i))
            return false;
    }
    for (std::size_t i = 0; i < count; ++i)
        each(Read32(page, 4 * i), Read32(page, 4 * (i + 1)), page.subspan(4 * (count + 1) + entrySize * i, entrySize));
    return true;
}

} // namespace kessarin::word::pages
