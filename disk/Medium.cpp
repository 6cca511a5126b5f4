#include "disk/Medium.h"

#include <algorithm>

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
    auto after = std::upper_bound(m_unreadable.begin(), m_unreadable.end(),
        std::pair<std::uint64_t, std::uint64_t> { offset, UINT64_MAX });
    if (after != m_unreadable.begin() && std::prev(after)->second > offset)
        return true;
    if (after != m_unreadable.end() && after->first < end)
        return true;
    if (!m_map)
        return false;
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
    if (offset > m_medium.Size() || count > m_medium.Size() - offset)
        return false;
    return m_medium.Read(offset, static_cast<std::uint8_t*>(destination), count) == count;
}

} // namespace kessarin::disk
