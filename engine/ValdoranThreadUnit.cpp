#include "engine/ValdoranThreadUnit.h"

#include "platform/Errors.h"

#include <memory>

namespace kessarin {

void TKessarinThread::Execute()
{
    if (!Output)
        throw KessarinError("No output stream for the recovery");
    Output->Clear();
    // The engine lives only for this run and is freed on every way out; Engine never points
    // at a freed object.
    auto engine = std::make_unique<TKessarin>();
    Engine = engine.get();
    engine->Body = Output;
    engine->LogSink = LogSink;
    engine->OnProgress = OnProgress;
    engine->StopRequested = [this] { return m_stop.load(std::memory_order_relaxed); };
    try {
        engine->EnglishText = EnglishText;
        engine->SearchMode = SearchMode;
        engine->Structure = Structure;
        engine->SourceFile = SourceFile;
        engine->Run();
    } catch (...) {
        Status = engine->Status;
        Engine = nullptr;
        throw; // Done stays false; the thread keeps the error and still ends
    }
    Status = engine->Status;
    Stopped = engine->Stopped;
    Engine = nullptr;
    engine.reset();
    // Release: once the creator sees Done, every write to Output and Status is visible to it.
    Done.store(true, std::memory_order_release);
}

} // namespace kessarin
