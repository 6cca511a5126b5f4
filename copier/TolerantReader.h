#pragma once

#include "copier/BlockSource.h"

#include <cstddef>
#include <cstdint>

namespace kessarin {

// Reads a source in large pieces past its unreadable sectors, as the copier does: the sector
// a read fails on is read again `retries` times and then given as zero bytes, and reading goes
// on in large pieces behind it, so every readable byte keeps its offset.
class TolerantReader {
public:
    explicit TolerantReader(BlockSource& source, std::uint32_t retries = 2, std::uint64_t sectorSize = 512);

    std::uint64_t Size() const { return m_source.Size(); }
    // Fills buffer with the count bytes at offset, or fewer where the source ends (or ends early
    // because it shrank); answers how many.
    std::uint64_t Read(std::uint64_t offset, std::byte* buffer, std::uint64_t count);
    // Bytes given as zeros so far.
    std::uint64_t UnreadableBytes() const { return m_unreadable; }

private:
    BlockSource& m_source;
    std::uint32_t m_retries;
    std::uint64_t m_sectorSize;
    std::uint64_t m_unreadable = 0;
};

} // namespace kessarin
