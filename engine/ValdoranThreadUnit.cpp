#include "engine/ValdoranThreadUnit.h"

namespace kessarin {

void TKessarinThread::Execute()
{
    Output->Clear();
    TKessarin engine;
    Engine = &engine;
    engine.Body = Output;
    engine.LogSink = LogSink;
    try {
        engine.EnglishText = EnglishText;
        engine.SearchMode = SearchMode;
        engine.SourceFile = SourceFile;
        engine.Run();
        Status = engine.Status;
        Engine = nullptr;
        Done.store(true, std::memory_order_release);
    } catch (...) {
        Status = engine.Status;
        Engine = nullptr;
        throw;
    }
}

} // namespace kessarin
