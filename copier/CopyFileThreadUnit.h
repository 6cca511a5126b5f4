#pragma once

#include "platform/Stream.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kessarin {

// Stands for the progress bar the copy's progress is shown on: takes a position 0 to 100, on
// the main thread.
using TProgressBarSetter = std::function<void(int)>;

// Runs one tolerant copy on a worker thread, handing its progress to the main thread.
// Created suspended: set SourceFile, Target and ProgressBar, then Start().
class TFileCopyThread final : public TThread {
public:
    ~TFileCopyThread() override { WaitFor(); }

    std::uint64_t BytesDone = 0;
    std::uint64_t BytesTotal = 0;
    TProgressBarSetter ProgressBar;
    std::string SourceFile;
    TStream* Target = nullptr;
    std::atomic<bool> Done { false };
    int Outcome = 0; // the copy's outcome, readable once Done

    void RequestStop();
    void ReportProgress(std::uint64_t done, std::uint64_t total);
    void ShowProgress(); // main thread

protected:
    void Execute() override;

private:
    int m_lastPosition = -1; // the bar's position at the latest hand-over
};

} // namespace kessarin
