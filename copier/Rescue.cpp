#include "copier/Rescue.h"

#include <algorithm>

namespace kessarin {

namespace {

// The first skip after a read error, as ddrescue's: far enough to leave a small bad area at once.
constexpr std::uint64_t kInitialSkip = 64 << 10;

using Clock = std::chrono::steady_clock;

} // namespace

Rescue::Rescue(BlockSource& source, RescueImage& image, RescueMap& map, RescueSettings settings)
    : m_source(source)
    , m_image(image)
    , m_map(map)
    , m_settings(settings)
{
    m_settings.sectorSize = std::max<std::uint64_t>(m_settings.sectorSize, 1);
    m_settings.clusterSize = std::max(
        m_settings.sectorSize, m_settings.clusterSize / m_settings.sectorSize * m_settings.sectorSize);
    // A backward read may start up to a sector early, to stay on the sector grid.
    m_buffer.resize(m_settings.clusterSize + m_settings.sectorSize);
}

RescueOutcome Rescue::Run()
{
    m_started = Clock::now();
    m_lastSave = m_started;
    m_lastProgress = m_started;
    m_rescuedAtStart = m_map.Total(BlockStatus::Finished);
    m_sourceEnd = m_map.Size();
    const RescuePhase recordedPhase = m_map.phase;
    const int recordedPass = m_map.pass;
    Tick(true);

    try {
        bool workedBeforeRetrying = false;
        auto stage = [&](BlockStatus pending, RescuePhase phase, int pass, bool (Rescue::*run)()) {
            if (!m_map.FindFrom(0, pending))
                return true;
            workedBeforeRetrying = true;
            if (m_map.phase != phase || m_map.pass != pass)
                EnterPhase(phase, pass);
            return (this->*run)();
        };
        // A stopped pass leaves its map saved as it stands.
        auto stopped = [this] {
            Save();
            return RescueOutcome::Stopped;
        };
        bool resumingLaterPass = recordedPhase != RescuePhase::Copying || recordedPass != 1;
        if (!resumingLaterPass
            && !stage(BlockStatus::NonTried, RescuePhase::Copying, 1, &Rescue::CopyForwards))
            return stopped();
        if (!stage(BlockStatus::NonTried, RescuePhase::Copying, 2, &Rescue::CopyBackwards))
            return stopped();
        if (!stage(BlockStatus::NonTrimmed, RescuePhase::Trimming, 1, &Rescue::Trim))
            return stopped();
        if (!stage(BlockStatus::NonScraped, RescuePhase::Scraping, 1, &Rescue::Scrape))
            return stopped();

        // Retry passes go on from the one a stopped run was in; a finished map gets all of them
        // again, over the sectors still bad.
        int firstRetry = 1;
        if (!workedBeforeRetrying && recordedPhase == RescuePhase::Retrying)
            firstRetry = recordedPass;
        for (int pass = firstRetry; pass <= static_cast<int>(m_settings.retryPasses); ++pass) {
            if (!m_map.FindFrom(0, BlockStatus::BadSector))
                break;
            bool resuming = m_map.phase == RescuePhase::Retrying && m_map.pass == pass;
            if (!resuming)
                EnterPhase(RescuePhase::Retrying, pass);
            if (!Retry(pass))
                return stopped();
        }

        // Unreadable sectors at the end are zero bytes too: the image gets the source's length.
        m_image.GrowTo(m_map.Size());
        m_map.phase = RescuePhase::Finished;
        m_map.pass = 1;
        m_map.currentPos = m_map.Size();
        Save();
        Tick(true);
        return RescueOutcome::Finished;
    } catch (...) {
        // The map names only bytes already written: saving it keeps the work done so far.
        try {
            Save();
        } catch (...) {
        }
        throw;
    }
}

RescueProgress Rescue::Progress() const
{
    RescueProgress progress;
    progress.phase = m_map.phase;
    progress.pass = m_map.pass;
    progress.position = m_map.currentPos;
    progress.size = m_map.Size();
    progress.rescued = m_map.Total(BlockStatus::Finished);
    progress.nonTried = m_map.Total(BlockStatus::NonTried);
    progress.nonTrimmed = m_map.Total(BlockStatus::NonTrimmed);
    progress.nonScraped = m_map.Total(BlockStatus::NonScraped);
    progress.badBytes = m_map.Total(BlockStatus::BadSector);
    progress.badAreas = m_map.CountOf(BlockStatus::BadSector);
    progress.readErrors = m_readErrors;
    progress.rescuedThisRun = progress.rescued - std::min(progress.rescued, m_rescuedAtStart);
    progress.sourceEnd = m_sourceEnd;
    progress.seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
    return progress;
}

// Pass 1: non-tried blocks forwards in clusters. After an error the pass jumps ahead, twice
// as far each time errors go on (up to 1% of the source), so a bad area costs few reads now and
// every easily read byte comes out first; what it jumped over waits for pass 2, what the failed
// read did not give waits for trimming.
bool Rescue::CopyForwards()
{
    const std::uint64_t largestSkip
        = std::max(kInitialSkip, m_map.Size() / 100 / m_settings.sectorSize * m_settings.sectorSize);
    std::uint64_t skip = kInitialSkip;
    std::uint64_t pos = m_map.currentPos;
    while (const MapBlock* block = m_map.FindFrom(pos, BlockStatus::NonTried)) {
        if (ShouldStop())
            return false;
        pos = std::max(pos, block->pos);
        const std::uint64_t blockEnd = block->end();
        std::uint64_t want = std::min(m_settings.clusterSize, blockEnd - pos);
        m_map.currentPos = pos;
        Got got = ReadAndKeep(pos, want);
        if (!got.failed) {
            pos += want;
            m_map.currentPos = pos;
            skip = kInitialSkip;
            continue;
        }
        if (got.good > 0)
            skip = kInitialSkip;
        MarkFailed(pos + got.good, pos + want);
        std::uint64_t next = pos + want;
        pos = m_map.Size() - next > skip ? next + skip : m_map.Size();
        // A resumed pass goes on behind the skip, not inside the bad area.
        m_map.currentPos = pos;
        skip = std::min(skip * 2, largestSkip);
    }
    return true;
}

// Pass 2: the stretches pass 1 jumped over, each read backwards in clusters from its end, which
// usually lies in good data, until its first error. The rest of the stretch, the failed read
// included, is left for trimming.
bool Rescue::CopyBackwards()
{
    // The status line of a backward pass names the end of the read under way.
    std::uint64_t end = m_map.currentPos > 0 ? std::min(m_map.currentPos, m_map.Size()) : m_map.Size();
    for (;;) {
        while (const MapBlock* block = m_map.FindBefore(end, BlockStatus::NonTried)) {
            const std::uint64_t start = block->pos;
            std::uint64_t top = std::min(end, block->end());
            for (;;) {
                if (ShouldStop())
                    return false;
                std::uint64_t from = top - start > m_settings.clusterSize
                    ? SectorStartBefore(top - m_settings.clusterSize + 1, start)
                    : start;
                m_map.currentPos = top;
                Got got = ReadAndKeep(from, top - from);
                if (!got.failed) {
                    top = from;
                    m_map.currentPos = top;
                    if (top == start)
                        break;
                    continue;
                }
                MarkFailed(from + got.good, top);
                m_map.Mark(start, from - start, BlockStatus::NonTrimmed);
                top = start;
                m_map.currentPos = top;
                break;
            }
            end = top;
        }
        // A resumed pass began inside the map: stretches behind where it began are still due.
        if (!m_map.FindFrom(0, BlockStatus::NonTried))
            return true;
        end = m_map.Size();
    }
}

// Trimming: each failed stretch is read sector by sector from its trailing edge backwards, and
// from its leading edge forwards unless that edge follows a bad sector, until a sector fails;
// what lies between is left for scraping.
bool Rescue::Trim()
{
    std::uint64_t pos = 0;
    while (const MapBlock* block = m_map.FindFrom(pos, BlockStatus::NonTrimmed)) {
        const std::uint64_t start = block->pos;
        const std::uint64_t end = block->end();
        // An edge beside a bad sector counts as trimmed already: reading on there would only
        // meet the same bad area.
        auto besideBadSector = [this](std::uint64_t at) {
            return at < m_map.Size() && m_map.StatusAt(at) == BlockStatus::BadSector;
        };
        std::uint64_t top = end;
        if (!besideBadSector(end)) {
            while (top > start) {
                if (ShouldStop())
                    return false;
                std::uint64_t from = SectorStartBefore(top, start);
                m_map.currentPos = from;
                Got got = ReadAndKeep(from, top - from);
                if (got.failed)
                    MarkFailed(from + got.good, top);
                top = from;
                if (got.failed)
                    break;
            }
        }
        std::uint64_t bottom = start;
        if (start == 0 || !besideBadSector(start - 1)) {
            while (bottom < top) {
                if (ShouldStop())
                    return false;
                std::uint64_t next = SectorEnd(bottom, top);
                m_map.currentPos = bottom;
                Got got = ReadAndKeep(bottom, next - bottom);
                if (got.failed)
                    MarkFailed(bottom + got.good, next);
                bottom = next;
                if (got.failed)
                    break;
            }
        }
        m_map.Mark(bottom, top - bottom, BlockStatus::NonScraped);
        pos = end;
    }
    return true;
}

// Scraping: every sector left between bad sectors, forwards, one read each.
bool Rescue::Scrape()
{
    std::uint64_t pos = 0;
    while (const MapBlock* block = m_map.FindFrom(pos, BlockStatus::NonScraped)) {
        if (ShouldStop())
            return false;
        pos = std::max(pos, block->pos);
        std::uint64_t next = SectorEnd(pos, block->end());
        m_map.currentPos = pos;
        Got got = ReadAndKeep(pos, next - pos);
        if (got.failed)
            MarkFailed(pos + got.good, next);
        pos = next;
    }
    return true;
}

// A retry pass: each bad sector read once more, odd passes forwards, even passes backwards.
bool Rescue::Retry(int pass)
{
    const bool resuming = m_map.phase == RescuePhase::Retrying && m_map.pass == pass;
    if (pass % 2 == 1) {
        std::uint64_t pos = resuming ? m_map.currentPos : 0;
        while (const MapBlock* block = m_map.FindFrom(pos, BlockStatus::BadSector)) {
            if (ShouldStop())
                return false;
            pos = std::max(pos, block->pos);
            std::uint64_t next = SectorEnd(pos, block->end());
            m_map.currentPos = pos;
            ReadAndKeep(pos, next - pos);
            pos = next;
            m_map.currentPos = pos;
        }
    } else {
        std::uint64_t end = resuming && m_map.currentPos > 0 ? m_map.currentPos : m_map.Size();
        while (const MapBlock* block = m_map.FindBefore(end, BlockStatus::BadSector)) {
            if (ShouldStop())
                return false;
            std::uint64_t top = std::min(end, block->end());
            std::uint64_t from = SectorStartBefore(top, block->pos);
            m_map.currentPos = top;
            ReadAndKeep(from, top - from);
            end = from;
            m_map.currentPos = end;
        }
    }
    return true;
}

Rescue::Got Rescue::ReadAndKeep(std::uint64_t pos, std::uint64_t count)
{
    SourceRead read = m_source.ReadAt(pos, m_buffer.data(), count);
    Got got;
    std::uint64_t bytes = std::min(read.bytes, count);
    if (!read.failed && bytes == count) {
        got.good = count;
    } else {
        // A read that ends early without an error (a source that shrank) fails there too. The
        // bytes before the error are kept to the byte, as a drive gave them.
        got.failed = true;
        got.good = bytes;
        ++m_readErrors;
        if (!read.failed)
            m_sourceEnd = std::min(m_sourceEnd, pos + bytes);
    }
    if (got.good > 0) {
        m_image.WriteAt(pos, m_buffer.data(), got.good);
        m_map.Mark(pos, got.good, BlockStatus::Finished);
    }
    Tick();
    return got;
}

void Rescue::MarkFailed(std::uint64_t pos, std::uint64_t end)
{
    if (pos >= end)
        return;
    m_map.Mark(pos, end - pos, SectorEnd(pos, end) == end ? BlockStatus::BadSector : BlockStatus::NonTrimmed);
}

// The end of the sector that holds pos, no further than limit.
std::uint64_t Rescue::SectorEnd(std::uint64_t pos, std::uint64_t limit) const
{
    std::uint64_t sector = m_settings.sectorSize;
    std::uint64_t end = pos / sector * sector + sector;
    return std::min(end, limit);
}

// The start of the sector that holds the byte before end, no lower than floor.
std::uint64_t Rescue::SectorStartBefore(std::uint64_t end, std::uint64_t floor) const
{
    std::uint64_t start = (end - 1) / m_settings.sectorSize * m_settings.sectorSize;
    return std::max(start, floor);
}

bool Rescue::ShouldStop() const
{
    return StopRequested && StopRequested->load(std::memory_order_relaxed);
}

void Rescue::EnterPhase(RescuePhase phase, int pass)
{
    m_map.phase = phase;
    m_map.pass = pass;
    m_map.currentPos = phase == RescuePhase::Copying && pass == 2 ? m_map.Size() : 0;
    if (phase == RescuePhase::Retrying && pass % 2 == 0)
        m_map.currentPos = m_map.Size();
    Save();
    Tick(true);
}

void Rescue::Tick(bool force)
{
    Clock::time_point now = Clock::now();
    if (now - m_lastSave >= m_settings.mapSaveInterval)
        Save();
    if (OnProgress && (force || now - m_lastProgress >= m_settings.progressInterval)) {
        m_lastProgress = now;
        OnProgress(Progress());
    }
}

void Rescue::Save()
{
    m_lastSave = Clock::now();
    if (!SaveMap)
        return;
    m_image.Sync();
    SaveMap(m_map);
}

} // namespace kessarin
