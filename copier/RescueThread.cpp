/*
 * Runs a Rescue on the worker thread and keeps a copy of its latest progress under a mutex, so
 * that other threads can read it while Execute runs.
 */
#include "copier/RescueThread.h"

namespace kessarin {

TRescueThread::TRescueThread(BlockSource& source, RescueImage& image, RescueMap& map, RescueSettings settings)
    : m_rescue(source, image, map, settings)
{
    m_latest.size = source.Size();
    m_latest.pass = 0; // so that the first report names its pass
}

RescueProgress TRescueThread::LatestProgress() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

void TRescueThread::Execute()
{
    m_rescue.SaveMap = SaveMap;
    m_rescue.StopRequested = &m_stop;
    // The pass and phase reported last are read under the lock; the log line is written outside
    // it, only when either has changed.
    m_rescue.OnProgress = [this](const RescueProgress& progress) {
        RescuePhase phase;
        int pass;
        {
            std::lock_guard lock(m_mutex);
            phase = m_latest.phase;
            pass = m_latest.pass;
            m_latest = progress;
        }
        if (LogSink && (progress.phase != phase || progress.pass != pass))
            LogSink(DescribePhase(progress.phase, progress.pass));
    };
    RescueOutcome outcome = m_rescue.Run();
    {
        std::lock_guard lock(m_mutex);
        m_latest = m_rescue.Progress();
    }
    // Outcome is written before the release store of Done, so a reader that loads Done with
    // acquire and sees true also sees Outcome.
    Outcome = outcome;
    Done.store(true, std::memory_order_release);
}

} // namespace kessarin
