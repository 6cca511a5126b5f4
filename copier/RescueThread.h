#pragma once

#include "copier/Rescue.h"
#include "platform/Thread.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace kessarin {

// Runs one rescue on a worker thread. Its creator sets SaveMap and LogSink, starts it, polls
// Done (or Finished, when the rescue ends in an error) and reads its progress meanwhile.
class TRescueThread final : public TThread {
public:
    TRescueThread(BlockSource& source, RescueImage& image, RescueMap& map, RescueSettings settings = {});
    ~TRescueThread() override { WaitFor(); }

    std::function<void(const RescueMap&)> SaveMap; // called on the worker
    std::function<void(const std::string&)> LogSink; // a line as each pass begins, on the worker
    std::atomic<bool> Done { false };
    RescueOutcome Outcome = RescueOutcome::Stopped; // readable once Done

    // Stops the rescue before its next read.
    void RequestStop() { m_stop.store(true); }
    // The latest progress, from any thread.
    RescueProgress LatestProgress() const;

protected:
    void Execute() override;

private:
    Rescue m_rescue;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    RescueProgress m_latest;
};

} // namespace kessarin
