#pragma once

#include "copier/BlockSource.h"
#include "copier/RescueMap.h"
#include "copier/TolerantReader.h"
#include "engine/cfb/ByteSource.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kessarin::disk {

// A medium searched for documents (a disk image, a block device, a partition, any file), read
// through the copier's tolerant reader. Bytes are unknown where a read failed (given as zeros)
// or where a rescue map says the image holds no data read from the disk.
// Small reads go through a bounded cache of aligned blocks, so the structure checks that read a
// document again and again, sector by sector, cost no read of the source each time; a read of a
// whole block or more goes to the source directly.
class Medium {
public:
    // map, when given, is a rescue map of source: every stretch it does not call finished is
    // unknown.
    Medium(BlockSource& source, std::optional<RescueMap> map = std::nullopt);

    std::uint64_t Size() const { return m_reader.Size(); }
    // Fills buffer with the count bytes at offset (zeros where unknown), fewer at the end;
    // answers how many.
    std::uint64_t Read(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count);
    // The count bytes at offset, without a copy, where they lie inside one block of the cache
    // (read when not kept); null where they cross a block's edge or the medium's end (Read
    // those). Valid until the next read.
    const std::uint8_t* Peek(std::uint64_t offset, std::uint64_t count);
    // True when a byte of [offset, offset + count) is unknown, as far as reads so far have shown.
    bool HasUnknown(std::uint64_t offset, std::uint64_t count) const;
    // Bytes that failed to read (read as zeros).
    std::uint64_t UnreadableBytes() const { return m_reader.UnreadableBytes(); }
    // Bytes the map calls unknown.
    std::uint64_t MappedUnknownBytes() const;

    // The cache's bounds: bytes of one block (a multiple of the sector) and blocks kept. The
    // reassembly of a fragmented document looks for its tables up to 16 MiB beyond a break, a
    // sector a cluster, again for each break: the blocks kept hold all of that and more, else
    // every search reads the whole stretch again.
    static constexpr std::uint64_t kBlock = 64 * 1024;
    static constexpr std::size_t kBlocksKept = 512;

private:
    struct CachedBlock {
        std::uint64_t index = 0;
        std::uint64_t lastUse = 0;
        std::vector<std::uint8_t> bytes; // fewer than kBlock at the end of the medium
    };

    // Reads from the source, noting the sectors that failed.
    std::uint64_t ReadSource(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count);
    // The block of the given index, read when not kept (replacing the one used longest ago).
    const CachedBlock& Block(std::uint64_t index);
    void NoteUnknown(std::uint64_t offset, std::uint64_t count);

    TolerantReader m_reader;
    std::vector<CachedBlock> m_blocks;
    std::unordered_map<std::uint64_t, std::size_t> m_slots; // block index -> its slot in m_blocks
    std::size_t m_lastBlock = 0; // the slot used last: most reads fall in it again
    std::uint64_t m_uses = 0;
    std::optional<RescueMap> m_map;
    // Sectors that failed to read: ordered, disjoint [first, second) ranges.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_unreadable;
};

// The whole medium as bytes read at offsets, for the readers of a compound file's structure
// (a stretch of it through word::WindowSource).
class MediumBytes final : public cfb::ByteSource {
public:
    explicit MediumBytes(Medium& medium)
        : m_medium(medium)
    {
    }
    std::uint64_t Size() const override { return m_medium.Size(); }
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;

private:
    Medium& m_medium;
};

} // namespace kessarin::disk
