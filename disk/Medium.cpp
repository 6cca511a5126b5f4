/*
 * Reads a medium through a TolerantReader, with a least-recently-used cache of kBlock-aligned
 * blocks for small reads, and keeps sorted disjoint ranges of sectors found unreadable. ReadSource
 * is the only path to the reader: it compares the reader's count of unreadable bytes before and
 * after each read and notes the zeroed sectors of a failed read, so HasUnknown knows only what
 * reads so far have shown, plus every stretch a rescue map leaves unfinished. Pointers from Peek
 * refer into a cached block, which a later Block call may reuse for another block or move when the
 * cache grows.
 */
#include "disk/Medium.h"

#include <algorithm>
#include <cstring>

namespace kessarin::disk {

namespace {

constexpr std::uint64_t kSector = 512;

bool IsZero(const std::uint8_t* bytes, std::uint64_t count)
{
    return std::all_of(bytes, bytes + count, [](std::uint8_t byte) { return byte == 0; });
}

} // namespace

Medium::Medium(BlockSource& source, std::optional<RescueMap> map)
    : m_reader(source)
    , m_map(std::move(map))
{
}

std::uint64_t Medium::Read(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count)
{
    const std::uint64_t size = Size();
    if (offset >= size)
        return 0;
    // Clipped at the medium's end, so a read there answers fewer bytes.
    count = std::min(count, size - offset);
    // A read of a block or more bypasses the cache and is not kept.
    if (count >= kBlock)
        return ReadSource(offset, buffer, count);
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t at = offset + done;
        const CachedBlock& block = Block(at / kBlock);
        const std::uint64_t within = at - block.index * kBlock;
        // A block shorter than kBlock before the medium's end means the source answered fewer
        // bytes; Read stops and answers what it copied.
        if (within >= block.bytes.size())
            break; // the source ended early
        const std::uint64_t take = std::min(count - done, block.bytes.size() - within);
        std::memcpy(buffer + done, block.bytes.data() + within, take);
        done += take;
    }
    return done;
}

const std::uint8_t* Medium::Peek(std::uint64_t offset, std::uint64_t count)
{
    // Null when the range crosses a block edge: with 65536-byte blocks, offset 65530 and count 10
    // end in block 1 while starting in block 0.
    if (count == 0 || count > kBlock || offset >= Size() || offset / kBlock != (offset + count - 1) / kBlock)
        return nullptr;
    const CachedBlock& block = Block(offset / kBlock);
    const std::uint64_t within = offset % kBlock;
    return within + count <= block.bytes.size() ? block.bytes.data() + within : nullptr;
}

const Medium::CachedBlock& Medium::Block(std::uint64_t index)
{
    ++m_uses;
    // The last slot is checked before the hash lookup; the size test keeps m_lastBlock 0 of an
    // empty cache from counting as a slot.
    if (m_lastBlock < m_blocks.size() && m_blocks[m_lastBlock].index == index) {
        m_blocks[m_lastBlock].lastUse = m_uses;
        return m_blocks[m_lastBlock];
    }
    if (auto kept = m_slots.find(index); kept != m_slots.end()) {
        m_lastBlock = kept->second;
        m_blocks[m_lastBlock].lastUse = m_uses;
        return m_blocks[m_lastBlock];
    }
    // Slots are added until kBlocksKept exist; after that the slot with the smallest lastUse is
    // reused and its old block index removed from m_slots.
    if (m_blocks.size() < kBlocksKept) {
        m_blocks.emplace_back();
        m_lastBlock = m_blocks.size() - 1;
    } else {
        // Only a block read from the source costs a pass over the slots.
        m_lastBlock = static_cast<std::size_t>(
            std::min_element(m_blocks.begin(), m_blocks.end(),
                [](const CachedBlock& a, const CachedBlock& b) { return a.lastUse < b.lastUse; })
            - m_blocks.begin());
        m_slots.erase(m_blocks[m_lastBlock].index);
    }
    m_slots[index] = m_lastBlock;
    CachedBlock& block = m_blocks[m_lastBlock];
    block.index = index;
    block.lastUse = m_uses;
    const std::uint64_t start = index * kBlock;
    // Sized first to the expected length, clipped at the medium's end, then shrunk to what the
    // source returned, so a short read leaves a short block that Read and Peek treat as the end.
    block.bytes.resize(static_cast<std::size_t>(std::min(kBlock, Size() - start)));
    block.bytes.resize(static_cast<std::size_t>(ReadSource(start, block.bytes.data(), block.bytes.size())));
    return block;
}

std::uint64_t Medium::ReadSource(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count)
{
    const std::uint64_t unreadableBefore = m_reader.UnreadableBytes();
    std::uint64_t got = m_reader.Read(offset, reinterpret_cast<std::byte*>(buffer), count);
    if (m_reader.UnreadableBytes() != unreadableBefore) {
        // The reader zero-fills what fails: the zeroed sectors of this read are the failed ones
        // (a sector that truly holds zeros here is taken for unknown too, which loses nothing).
        for (std::uint64_t at = offset / kSector * kSector; at < offset + got; at += kSector) {
            std::uint64_t from = std::max(at, offset);
            std::uint64_t to = std::min(at + kSector, offset + got);
            if (IsZero(buffer + (from - offset), to - from))
                NoteUnknown(at, kSector);
        }
    }
    return got;
}

void Medium::NoteUnknown(std::uint64_t offset, std::uint64_t count)
{
    std::pair<std::uint64_t, std::uint64_t> range { offset, offset + count };
    // The previous range is included when its end reaches the new start, then every range starting
    // at or before the new end is merged in, so touching ranges join and the list stays sorted and
    // disjoint.
    auto at = std::lower_bound(m_unreadable.begin(), m_unreadable.end(), range);
    if (at != m_unreadable.begin() && std::prev(at)->second >= range.first)
        --at;
    while (at != m_unreadable.end() && at->first <= range.second) {
        range.first = std::min(range.first, at->first);
        range.second = std::max(range.second, at->second);
        at = m_unreadable.erase(at);
    }
    m_unreadable.insert(at, range);
}

bool Medium::HasUnknown(std::uint64_t offset, std::uint64_t count) const
{
    if (count == 0)
        return false;
    const std::uint64_t end = offset + count;
    // The first range starting after offset; the one before it starts at or before offset and
    // overlaps when it ends past offset. Disjoint ranges leave only these two to test.
    auto after = std::upper_bound(m_unreadable.begin(), m_unreadable.end(),
        std::pair<std::uint64_t, std::uint64_t> { offset, UINT64_MAX });
    if (after != m_unreadable.begin() && std::prev(after)->second > offset)
        return true;
    if (after != m_unreadable.end() && after->first < end)
        return true;
    if (!m_map)
        return false;
    // Stops at the first map block starting at or after end, so it relies on Blocks coming in
    // order of position.
    for (const MapBlock& block : m_map->Blocks()) {
        if (block.pos >= end)
            break;
        if (block.end() > offset && block.status != BlockStatus::Finished)
            return true;
    }
    return false;
}

std::uint64_t Medium::MappedUnknownBytes() const
{
    return m_map ? m_map->Size() - m_map->Total(BlockStatus::Finished) : 0;
}

bool MediumBytes::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    // Unlike Medium::Read, nothing short is accepted: the whole range must lie inside the medium
    // and be read in full.
    if (offset > m_medium.Size() || count > m_medium.Size() - offset)
        return false;
    return m_medium.Read(offset, static_cast<std::uint8_t*>(destination), count) == count;
}

} // namespace kessarin::disk
