/*
 * Keeps a rescue's map as a sorted vector of contiguous blocks, and reads and writes it in
 * ddrescue's mapfile text. IndexOf finds the block holding a position by binary search on block
 * starts. Mark splits the blocks at both ends of a range, puts one block in place of those
 * between, and merges equal neighbours through MergeAround, so the vector stays contiguous with no
 * two neighbours alike. Parse builds a map line by line, taking the first meaningful line as the
 * status line and each later one as a block that must start where the last ended; ToText writes
 * the same form back.
 */
#include "copier/RescueMap.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kessarin {

namespace {

bool IsBlockStatus(char c)
{
    return c == '?' || c == '*' || c == '/' || c == '-' || c == '+';
}

// A line without its comment: '#' starts one at the beginning of a line or after a blank.
std::string_view WithoutComment(std::string_view line)
{
    for (std::size_t at = 0; at < line.size(); ++at) {
        // A '#' inside a field, as in "a#b", is kept; only one at the start of the line or after a
        // blank cuts the rest.
        if (line[at] == '#' && (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t'))
            return line.substr(0, at);
    }
    return line;
}

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        // Carriage returns count as blanks, so a line ending in "\r\n" gives no extra field; runs
        // of blanks give no empty fields.
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
            ++at;
        if (at > start)
            fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

// An integer written as in C++: 0x1F, 017 or 15.
bool ParseNumber(std::string_view field, std::uint64_t& value, int base = 0)
{
    // A leading blank or sign is refused here, because strtoull would accept it and would negate a
    // '-'.
    if (field.empty() || field[0] < '0' || field[0] > '9')
        return false;
    std::string text(field);
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
    // A non-empty rest, as in "12k", is refused; ERANGE refuses values past 64 bits. With base 0,
    // "0x1F" gives 31 and "017" gives 15.
    if (errno != 0 || *end != '\0')
        return false;
    value = parsed;
    return true;
}

} // namespace

RescueMap::RescueMap(std::uint64_t size)
    : m_size(size)
{
    // An extent of 0 has no blocks at all.
    if (size > 0)
        m_blocks.push_back({ 0, size, BlockStatus::NonTried });
}

std::size_t RescueMap::IndexOf(std::uint64_t pos) const
{
    // upper_bound gives the first block starting after pos, so the one before it holds pos. With
    // blocks at 0, 512 and 1024, pos 700 gives index 2, minus 1 is 1, the block at 512.
    auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), pos,
        [](std::uint64_t value, const MapBlock& block) { return value < block.pos; });
    return static_cast<std::size_t>(after - m_blocks.begin()) - 1;
}

void RescueMap::MergeAround(std::size_t index)
{
    // The next block is merged first, so index still names the same block when the previous one is
    // checked.
    if (index + 1 < m_blocks.size() && m_blocks[index + 1].status == m_blocks[index].status) {
        m_blocks[index].size += m_blocks[index + 1].size;
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    }
    if (index > 0 && m_blocks[index - 1].status == m_blocks[index].status) {
        m_blocks[index - 1].size += m_blocks[index].size;
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void RescueMap::Mark(std::uint64_t pos, std::uint64_t size, BlockStatus status)
{
    // A range starting at or past the extent, or an empty range, changes nothing.
    if (pos >= m_size || size == 0)
        return;
    // Clipping with min also keeps pos + size from overflowing: pos 900 and size 500 on an extent
    // of 1000 give an end of 1000.
    const std::uint64_t end = pos + std::min(size, m_size - pos);
    std::size_t first = IndexOf(pos);
    // The block holding pos already has the status and covers the whole range, so the map would
    // not change.
    if (m_blocks[first].status == status && m_blocks[first].end() >= end)
        return;
    // Split the blocks that hold the two ends, then put one block in place of those between.
    auto splitAt = [this](std::uint64_t at) {
        if (at >= m_size)
            return m_blocks.size();
        std::size_t index = IndexOf(at);
        MapBlock& block = m_blocks[index];
        if (block.pos == at)
            return index;
        // A block [512, 1024) split at 700 becomes [512, 700) and [700, 1024); the index of the
        // tail is returned.
        MapBlock tail { at, block.end() - at, block.status };
        block.size = at - block.pos;
        m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(index) + 1, tail);
        return index + 1;
    };
    first = splitAt(pos);
    // Splitting at end inserts only after the block holding end, which is not before first, so
    // first stays valid.
    std::size_t last = splitAt(end);
    // The block at first becomes the whole range; those from first + 1 up to last lay inside it
    // and are erased.
    m_blocks[first] = { pos, end - pos, status };
    m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(first) + 1,
        m_blocks.begin() + static_cast<std::ptrdiff_t>(last));
    MergeAround(first);
}

BlockStatus RescueMap::StatusAt(std::uint64_t pos) const
{
    return m_blocks[IndexOf(pos)].status;
}

const MapBlock* RescueMap::FindFrom(std::uint64_t pos, BlockStatus status) const
{
    if (pos >= m_size)
        return nullptr;
    // The search starts at the block holding pos, so a block that begins before pos but runs past
    // it is found.
    for (std::size_t index = IndexOf(pos); index < m_blocks.size(); ++index) {
        if (m_blocks[index].status == status)
            return &m_blocks[index];
    }
    return nullptr;
}

const MapBlock* RescueMap::FindBefore(std::uint64_t end, BlockStatus status) const
{
    if (end == 0 || m_blocks.empty())
        return nullptr;
    // The end is clipped to the extent and the walk starts at the block holding the byte before
    // it. With blocks at 0, 512 and 1024, an end of 600 checks index 1 and then 0.
    for (std::size_t index = IndexOf(std::min(end, m_size) - 1) + 1; index-- > 0;) {
        if (m_blocks[index].status == status)
            return &m_blocks[index];
    }
    return nullptr;
}

void RescueMap::Extend(std::uint64_t size)
{
    if (size <= m_size)
        return;
    // When the last block is already non-tried, MergeAround folds the new stretch into it.
    m_blocks.push_back({ m_size, size - m_size, BlockStatus::NonTried });
    m_size = size;
    MergeAround(m_blocks.size() - 1);
}

std::uint64_t RescueMap::Total(BlockStatus status) const
{
    std::uint64_t total = 0;
    for (const MapBlock& block : m_blocks) {
        if (block.status == status)
            total += block.size;
    }
    return total;
}

std::size_t RescueMap::CountOf(BlockStatus status) const
{
    // Equal neighbours are always merged, so each block of a status is a separate area.
    return static_cast<std::size_t>(std::count_if(m_blocks.begin(), m_blocks.end(),
        [status](const MapBlock& block) { return block.status == status; }));
}

std::string RescueMap::ToText(const std::vector<std::string>& heading) const
{
    std::string text;
    for (const std::string& line : heading)
        text += "# " + line + "\n";
    // Large enough for the longest line: two 16-digit hexadecimal numbers with their marks, blanks
    // and a status.
    char line[96];
    text += "# current_pos  current_status  current_pass\n";
    std::snprintf(line, sizeof line, "0x%08" PRIX64 "     %c               %d\n", currentPos,
        static_cast<char>(phase), pass);
    text += line;
    text += "#      pos        size  status\n";
    for (const MapBlock& block : m_blocks) {
        std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", block.pos, block.size,
            static_cast<char>(block.status));
        text += line;
    }
    return text;
}

Result<RescueMap> RescueMap::Parse(std::string_view text)
{
    RescueMap map;
    bool haveStatusLine = false;
    std::int64_t lineStart = 0;
    while (!text.empty()) {
        std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // A last line with no newline empties the text and ends the loop.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        std::int64_t offset = lineStart;
        // Each line's start in bytes, counting its newline, is kept for the offset a ParseError
        // reports.
        lineStart += static_cast<std::int64_t>(line.size()) + 1;

        std::vector<std::string_view> fields = Fields(WithoutComment(line));
        if (fields.empty())
            continue;
        // The first line with any fields is the status line; every later one is a block.
        if (!haveStatusLine) {
            // current_pos, current_status and (since ddrescue 1.20) current_pass.
            std::uint64_t pos = 0;
            std::uint64_t pass = 1;
            // The pass is optional and defaults to 1; it is read in decimal only and kept from 1
            // to 1000000, so it fits the int below.
            if (fields.size() < 2 || fields.size() > 3 || !ParseNumber(fields[0], pos)
                || fields[1].size() != 1
                || (fields.size() == 3 && (!ParseNumber(fields[2], pass, 10) || pass == 0 || pass > 1000000)))
                return ParseError { "the status line is not \"position status pass\"", offset };
            char status = fields[1][0];
            if (IsBlockStatus(status))
                map.phase = static_cast<RescuePhase>(status);
            else if (status == 'F' || status == 'G') // ddrescue's fill and generate modes
                map.phase = RescuePhase::Copying;
            else
                return ParseError { "unknown status in the status line", offset };
            map.currentPos = pos;
            map.pass = static_cast<int>(pass);
            haveStatusLine = true;
            continue;
        }
        std::uint64_t pos = 0;
        std::uint64_t size = 0;
        if (fields.size() != 3 || !ParseNumber(fields[0], pos) || !ParseNumber(fields[1], size)
            || fields[2].size() != 1 || !IsBlockStatus(fields[2][0]))
            return ParseError { "a block line is not \"position size status\"", offset };
        // Each block must start where the map so far ends, so blocks run from 0 with no gap or
        // overlap.
        if (pos != map.m_size)
            return ParseError { "the blocks are not contiguous from position 0", offset };
        // Checked before pos + size is formed, so the sum cannot wrap.
        if (size > std::numeric_limits<std::uint64_t>::max() - pos)
            return ParseError { "a block runs past the largest position", offset };
        // A block of size 0 passes the checks above but adds nothing.
        if (size == 0)
            continue;
        map.m_blocks.push_back({ pos, size, static_cast<BlockStatus>(fields[2][0]) });
        map.m_size = pos + size;
        // Equal neighbours written in the file are merged, keeping the map's rule of no two alike.
        map.MergeAround(map.m_blocks.size() - 1);
    }
    // With no status line, the error's offset is the end of the text.
    if (!haveStatusLine)
        return ParseError { "no status line", lineStart };
    return map;
}

std::string DescribePhase(RescuePhase phase, int pass)
{
    switch (phase) {
    case RescuePhase::Copying:
        // Pass 1 copies forwards; any later pass copies backwards.
        return std::string("Copying non-tried blocks... Pass ") + std::to_string(pass)
            + (pass == 1 ? " (forwards)" : " (backwards)");
    case RescuePhase::Trimming:
        return "Trimming failed blocks...";
    case RescuePhase::Scraping:
        return "Scraping failed blocks...";
    case RescuePhase::Retrying:
        // Odd retries go forwards and even ones backwards: retry 2 gives " (backwards)".
        return std::string("Retrying bad sectors... Retry ") + std::to_string(pass)
            + (pass % 2 == 1 ? " (forwards)" : " (backwards)");
    case RescuePhase::Finished:
        return "Finished";
    }
    // A value outside the enumeration gives an empty line.
    return {};
}

} // namespace kessarin
