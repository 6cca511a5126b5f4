#pragma once

#include "copier/BlockSource.h"
#include "copier/RescueMap.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace kessarin {

// Where rescued bytes go: each at its own offset. Bytes never written read as zeros.
class RescueImage {
public:
    virtual ~RescueImage() = default;
    virtual void WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t count) = 0;
    // Puts what was written on the disk; a map is saved only after the bytes it names.
    virtual void Sync() = 0;
    // Lengthens the image to size with zero bytes; never shortens it.
    virtual void GrowTo(std::uint64_t size) = 0;
};

struct RescueSettings {
    // Passes over the bad sectors after scraping; each bad sector has then been read
    // 1 + retryPasses times.
    std::uint32_t retryPasses = 2;
    std::uint64_t sectorSize = 512;
    // Bytes asked for by each read while copying; trimming, scraping and retrying read sectors.
    std::uint64_t clusterSize = 256 << 10;
    std::chrono::milliseconds mapSaveInterval { 5000 };
    std::chrono::milliseconds progressInterval { 250 };
};

// A moment of a rescue, for a progress line.
struct RescueProgress {
    RescuePhase phase = RescuePhase::Copying;
    int pass = 1;
    std::uint64_t position = 0; // where the latest read began
    std::uint64_t size = 0;
    std::uint64_t rescued = 0; // finished bytes
    std::uint64_t nonTried = 0;
    std::uint64_t nonTrimmed = 0;
    std::uint64_t nonScraped = 0;
    std::uint64_t badBytes = 0;
    std::size_t badAreas = 0;
    std::uint64_t readErrors = 0; // failed reads in this run
    std::uint64_t rescuedThisRun = 0;
    // Where a read found the source's end before its size (the source shrank since it was
    // opened); the size when it did not.
    std::uint64_t sourceEnd = 0;
    double seconds = 0; // since this run began
};

enum class RescueOutcome {
    Finished, // every pass is done; unreadable sectors are zero bytes in the image
    Stopped, // stopped on request; the map says how far it got
};

// Rescues a source on a failing medium into an image, as GNU ddrescue does: the easily read
// data first, then ever closer around the bad areas:
//   1. copying forwards in clusters, skipping ahead past a read error, further while errors go on;
//   2. copying the skipped stretches backwards, up to their first error;
//   3. trimming: closing in on the edges of each failed stretch sector by sector;
//   4. scraping: the sectors left between bad sectors, one by one;
//   5. retry passes over the bad sectors, alternately forwards and backwards.
// The map holds the whole state: a run resumes where the map says the last one was; a finished
// map gets retryPasses more passes over the sectors still bad, as `ddrescue -rN` gives it.
// A failed read of more than a sector tells nothing of where in it the bad sectors lie: many
// devices fail a whole request for one bad sector, others hand over the sectors in front of it
// or fail a whole 4 KiB physical sector. So the bytes it did not give are left for trimming, and
// only a sector read on its own and failed is bad.
class Rescue {
public:
    Rescue(BlockSource& source, RescueImage& image, RescueMap& map, RescueSettings settings = {});

    // Saves the map; called after the image was synced, every few seconds, at each pass and at
    // the end. Errors pass through and end the rescue.
    std::function<void(const RescueMap&)> SaveMap;
    std::function<void(const RescueProgress&)> OnProgress;
    // Checked before every read.
    const std::atomic<bool>* StopRequested = nullptr;

    // Runs the passes the map still has work for. Throws KessarinError when the image cannot be
    // written or the map cannot be saved, after saving the map where it can.
    RescueOutcome Run();

    RescueProgress Progress() const;

private:
    struct Got {
        std::uint64_t good = 0; // bytes read and kept
        bool failed = false;
    };

    bool CopyForwards();
    bool CopyBackwards();
    bool Trim();
    bool Scrape();
    bool Retry(int pass);

    Got ReadAndKeep(std::uint64_t pos, std::uint64_t count);
    // What a failed read of [pos, end) did not give: bad if within one sector, else non-trimmed.
    void MarkFailed(std::uint64_t pos, std::uint64_t end);
    std::uint64_t SectorStartBefore(std::uint64_t end, std::uint64_t floor) const;
    std::uint64_t SectorEnd(std::uint64_t pos, std::uint64_t limit) const;
    bool ShouldStop() const;
    void EnterPhase(RescuePhase phase, int pass);
    void Tick(bool force = false);
    void Save();

    BlockSource& m_source;
    RescueImage& m_image;
    RescueMap& m_map;
    RescueSettings m_settings;
    std::vector<std::byte> m_buffer;
    std::uint64_t m_readErrors = 0;
    std::uint64_t m_rescuedAtStart = 0;
    std::uint64_t m_sourceEnd = 0;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_lastSave;
    std::chrono::steady_clock::time_point m_lastProgress;
};

} // namespace kessarin
