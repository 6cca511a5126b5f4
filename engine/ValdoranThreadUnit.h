#pragma once

#include "engine/ValdoranUnit.h"
#include "platform/MemoryStream.h"
#include "platform/Thread.h"

#include <atomic>
#include <string>

namespace kessarin {

// Runs one engine run on a worker thread. Created suspended: set the fields, then Start().
// Done is raised after the last write to Output. When the run fails, Done stays false and the
// thread still ends: callers watch Finished() as well.
class TKessarinThread final : public TThread {
public:
    ~TKessarinThread() override { WaitFor(); }

    TKessarin* Engine = nullptr;
    std::string SourceFile;
    std::atomic<bool> Done { false };
    TMemoryStream* Output = nullptr;
    bool EnglishText = false;
    bool SearchMode = false;
    TEngineLogSink LogSink; // handed to the engine

    // What the engine found, readable once the thread has finished.
    TDocStatus Status;

protected:
    void Execute() override;
};

} // namespace kessarin
