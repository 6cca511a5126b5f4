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
// the read, stops there with an error after the bytes in front of it and uses up one of the
// stretch's failures, as a drive does.
class FakeDisk final : public BlockSource {
public:
    explicit FakeDisk(std::vector<std::uint8_t> data, std::vector<BadStretch> bad = {})
        : m_data(std::move(data))
        , m_bad(std::move(bad))
    {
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
            end = std::max(met->offset, offset);
            if (met->failures > 0)
                --met->failures;
            ++failuresAt[end / 512];
        }
        std::uint64_t got = offset < end ? end - offset : 0;
        if (got > 0)
            std::memcpy(buffer, m_data.data() + offset, got);
        reads.push_back({ offset, count, got, met != nullptr, map ? map->phase : RescuePhase::Copying,
            map ? map->pass : 0 });
        return { got, met != nullptr };
    }

    std::vector<DiskRead> reads;
    std::map<std::uint64_t, int> failuresAt; // failed reads by the sector they failed on
    const RescueMap* map = nullptr; // the rescue's map, to note the pass of each read
    std::function<void(std::size_t)> beforeRead; // given the number of reads made so far

private:
    std::vector<std::uint8_t> m_data;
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
