#pragma once

#include "copier/BlockSource.h"
#include "copier/Rescue.h"
#include "copier/RescueMap.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace kessarin::fixtures {

// A stretch of a fake disk that fails reads: `failures` times, or always when negative.
struct BadStretch {
    std::uint64_t offset;
    std::uint64_t length;
    int failures = -1;
};

// How a disk fails a read that touches a bad stretch; real devices do each of these.
enum class Failing {
    GoodSectorsFirst, // hands over the bytes in front of the stretch, then fails
    WholeRequest, // fails the whole read, giving nothing (the kernel's buffered block reads)
    Physical4K, // 4 KiB physical sectors: a bad byte spoils its 4 KiB, the ones in front come first
};
inline constexpr Failing kEveryFailing[]
    = { Failing::GoodSectorsFirst, Failing::WholeRequest, Failing::Physical4K };

inline const char* Describe(Failing failing)
{
    switch (failing) {
    case Failing::GoodSectorsFirst:
        return "good sectors first";
    case Failing::WholeRequest:
        return "whole request fails";
    case Failing::Physical4K:
        return "4 KiB physical sectors";
    }
    return "?";
}

// The bytes that no read can give when the stretch fails for good: from its first byte (the
// 4 KiB holding it on a 4 KiB disk) to the end of its last sector, within size. A disk that
// fails whole requests spoils the whole first sector too, as a read of it alone fails.
inline BadStretch Spoiled(const BadStretch& stretch, Failing failing, std::uint64_t size)
{
    const std::uint64_t grain = failing == Failing::Physical4K ? 4096 : 512;
    std::uint64_t from
        = failing == Failing::GoodSectorsFirst ? stretch.offset : stretch.offset / grain * grain;
    std::uint64_t to = (stretch.offset + stretch.length + grain - 1) / grain * grain;
    to = std::min(to, size);
    return { from, to > from ? to - from : 0, stretch.failures };
}

// One read of a fake disk, with the pass the rescue was in when it was made.
struct DiskRead {
    std::uint64_t offset;
    std::uint64_t count;
    std::uint64_t got;
    bool failed;
    RescuePhase phase;
    int pass;
};

// Bytes in memory behind a BlockSource. A read that reaches a failing stretch, however long
// the read, fails as `failing` says and uses up one of the stretch's failures.
class FakeDisk final : public BlockSource {
public:
    explicit FakeDisk(std::vector<std::uint8_t> data, std::vector<BadStretch> bad = {},
        Failing failing = Failing::GoodSectorsFirst)
        : m_data(std::move(data))
        , m_failing(failing)
    {
        // A 4 KiB disk fails the whole physical sectors a stretch touches.
        for (const BadStretch& stretch : bad)
            m_bad.push_back(
                failing == Failing::Physical4K ? Spoiled(stretch, failing, m_data.size()) : stretch);
    }

    std::uint64_t Size() const override { return m_data.size(); }

    SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) override
    {
        if (beforeRead)
            beforeRead(reads.size());
        std::uint64_t end = std::min<std::uint64_t>(offset + count, m_data.size());
        BadStretch* met = nullptr;
        for (BadStretch& bad : m_bad) {
            if (bad.failures != 0 && bad.offset < end && bad.offset + bad.length > offset
                && (!met || bad.offset < met->offset))
                met = &bad;
        }
        if (met) {
            end = m_failing == Failing::WholeRequest ? offset : std::max(met->offset, offset);
            if (met->failures > 0)
                --met->failures;
            ++failuresAt[std::max(met->offset, offset) / 512];
        }
        std::uint64_t got = offset < end ? end - offset : 0;
        if (got > 0)
            std::memcpy(buffer, m_data.data() + offset, got);
        reads.push_back({ offset, count, got, met != nullptr, map ? map->phase : RescuePhase::Copying,
            map ? map->pass : 0 });
        return { got, met != nullptr };
    }

    std::vector<DiskRead> reads;
    std::map<std::uint64_t, int> failuresAt; // failed reads by the first failing sector they met
    const RescueMap* map = nullptr; // the rescue's map, to note the pass of each read
    std::function<void(std::size_t)> beforeRead; // given the number of reads made so far

private:
    std::vector<std::uint8_t> m_data;
    Failing m_failing;
    std::vector<BadStretch> m_bad;
};

// An image in memory; bytes never written are zeros.
class MemoryImage final : public RescueImage {
public:
    void WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t count) override
    {
        if (content.size() < offset + count)
            content.resize(offset + count);
        std::memcpy(content.data() + offset, bytes, count);
    }
    void Sync() override { ++syncs; }
    void GrowTo(std::uint64_t size) override
    {
        if (content.size() < size)
            content.resize(size);
    }

    std::vector<std::uint8_t> content;
    int syncs = 0;
};

} // namespace kessarin::fixtures
