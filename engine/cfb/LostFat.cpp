#include "engine/cfb/LostFat.h"

#include <algorithm>
#include <map>

namespace kessarin::cfb {

namespace {

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kEntries = kSectorSize / 4;
constexpr std::uint32_t kDifatMark = 0xFFFFFFFC;
constexpr std::uint32_t kFatMark = 0xFFFFFFFD;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
// Links that must agree on where a candidate belongs in the FAT.
constexpr std::size_t kLeastVotes = 8;
constexpr std::size_t kLeastVotesMarked = 2;

std::uint32_t EntryAt(std::span<const std::uint8_t> file, std::size_t sector, std::size_t index)
{
    const std::uint8_t* at = file.data() + (sector + 1) * kSectorSize + 4 * index;
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8)
        | (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

} // namespace

std::vector<std::uint32_t> FindLostFat(std::span<const std::uint8_t> file)
{
    if (file.size() < 2 * kSectorSize)
        return {};
    // Whole sectors only: sector n starts at (n + 1) * 512.
    const std::size_t sectors = file.size() / kSectorSize - 1;
    // A FAT sector holds sectors of the file and marks only, and no sector follows two others:
    // its links are all different (which rules out zeros and other padding).
    std::vector<std::size_t> candidates;
    std::vector<std::uint32_t> links;
    for (std::size_t sector = 0; sector < sectors; ++sector) {
        links.clear();
        bool fits = true;
        for (std::size_t i = 0; i < kEntries && fits; ++i) {
            std::uint32_t entry = EntryAt(file, sector, i);
            fits = entry < sectors || entry >= kDifatMark;
            if (entry < sectors)
                links.push_back(entry);
        }
        if (!fits)
            continue;
        std::sort(links.begin(), links.end());
        if (std::adjacent_find(links.begin(), links.end()) == links.end())
            candidates.push_back(sector);
    }
    // Which part of the FAT a candidate is: streams mostly run through consecutive sectors, so
    // in FAT sector k the entry of sector 128k + i mostly says 128k + i + 1.
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> byRank; // rank: sector, votes
    for (std::size_t sector : candidates) {
        std::map<std::size_t, std::size_t> votes;
        for (std::size_t i = 0; i < kEntries; ++i) {
            std::uint32_t entry = EntryAt(file, sector, i);
            if (entry < sectors && entry > i && (entry - i - 1) % kEntries == 0)
                ++votes[(entry - i - 1) / kEntries];
        }
        auto best = std::max_element(
            votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        if (best == votes.end())
            continue;
        // With few links to go by, the sector must also mark itself where it puts itself (the
        // last part of a FAT covers little and often holds its own sector).
        bool marksItself
            = sector / kEntries == best->first && EntryAt(file, sector, sector % kEntries) == kFatMark;
        if (best->second < (marksItself ? kLeastVotesMarked : kLeastVotes))
            continue;
        auto [at, added] = byRank.emplace(best->first, std::make_pair(sector, best->second));
        if (!added && at->second.second < best->second)
            at->second = { sector, best->second };
    }
    // Each FAT sector is marked as one in the part of the FAT that covers it: a candidate that
    // its part does not mark is no FAT sector.
    std::vector<std::size_t> falseOnes;
    for (const auto& [rank, found] : byRank) {
        auto marking = byRank.find(found.first / kEntries);
        if (marking != byRank.end()
            && EntryAt(file, marking->second.first, found.first % kEntries) != kFatMark)
            falseOnes.push_back(rank);
    }
    for (std::size_t rank : falseOnes)
        byRank.erase(rank);
    if (byRank.empty())
        return {};
    // Parts not found stay free: their chains go on in the next sector.
    std::vector<std::uint32_t> table((byRank.rbegin()->first + 1) * kEntries, kFreeSector);
    for (const auto& [rank, found] : byRank)
        for (std::size_t i = 0; i < kEntries; ++i)
            table[rank * kEntries + i] = EntryAt(file, found.first, i);
    return table;
}

} // namespace kessarin::cfb
