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
    bool Structure = false; // handed to the engine: read the text through the document's structure
    TEngineLogSink LogSink; // handed to the engine
    TEngineProgress OnProgress; // handed to the engine; called on this thread

    // Asks the engine to end at its next stage; any thread.
    void RequestStop() { m_stop.store(true, std::memory_order_relaxed); }

    // What the engine found, readable once the thread has finished.
    TDocStatus Status;
    bool Stopped = false; // the run ended early on RequestStop, leaving Output empty

protected:
    void Execute() override;

private:
    std::atomic<bool> m_stop { false };
};

} // namespace kessarin
