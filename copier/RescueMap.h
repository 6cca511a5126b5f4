#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kessarin {

// What is known of a stretch of the source, with GNU ddrescue's status characters so that its
// tools read our maps and we read theirs.
enum class BlockStatus : char {
    NonTried = '?', // not read yet
    NonTrimmed = '*', // lies after a failed read; its edges are still to be closed in on
    NonScraped = '/', // between bad sectors; still to be read sector by sector
    BadSector = '-', // failed a read of its own; zero bytes in the image
    Finished = '+', // read, and in the image
};

// The pass a rescue is in, as the map's status line records it.
enum class RescuePhase : char {
    Copying = '?',
    Trimming = '*',
    Scraping = '/',
    Retrying = '-',
    Finished = '+',
};

struct MapBlock {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    BlockStatus status = BlockStatus::NonTried;
    std::uint64_t end() const { return pos + size; }
};

// The state of a rescue: ordered, contiguous blocks from 0 to the source's size, no two
// neighbours with the same status, and the status line (where the rescue was, in which pass).
class RescueMap {
public:
    // The whole extent not yet tried.
    explicit RescueMap(std::uint64_t size = 0);

    std::uint64_t Size() const { return m_size; }
    const std::vector<MapBlock>& Blocks() const { return m_blocks; }

    // Gives [pos, pos + size) the status, clipped to the extent; neighbours of equal status merge.
    void Mark(std::uint64_t pos, std::uint64_t size, BlockStatus status);
    // The status of the byte at pos (pos below the size).
    BlockStatus StatusAt(std::uint64_t pos) const;
    // The first block of the status that ends after pos, or nullptr.
    const MapBlock* FindFrom(std::uint64_t pos, BlockStatus status) const;
    // The last block of the status that starts before end, or nullptr.
    const MapBlock* FindBefore(std::uint64_t end, BlockStatus status) const;
    // Lengthens the extent with a non-tried stretch (a map written for a shorter source).
    void Extend(std::uint64_t size);

    std::uint64_t Total(BlockStatus status) const;
    // Bad-sector blocks: the bad areas.
    std::size_t CountOf(BlockStatus status) const;

    std::uint64_t currentPos = 0;
    RescuePhase phase = RescuePhase::Copying;
    int pass = 1;

    // The map in ddrescue's mapfile form; heading lines go first as comments.
    std::string ToText(const std::vector<std::string>& heading = {}) const;
    // Reads a map in ddrescue's mapfile form (numbers in decimal, hexadecimal or octal).
    static Result<RescueMap> Parse(std::string_view text);

private:
    std::size_t IndexOf(std::uint64_t pos) const; // the block holding pos
    void MergeAround(std::size_t index);

    std::uint64_t m_size = 0;
    std::vector<MapBlock> m_blocks;
};

// The line ddrescue shows for the phase and pass ("Copying non-tried blocks... Pass 1").
std::string DescribePhase(RescuePhase phase, int pass);

} // namespace kessarin
