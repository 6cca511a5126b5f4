#pragma once

#include "platform/MemoryStream.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kessarin {

namespace cfb {
class ByteSource;
}

// What the engine found out about a document.
struct TDocStatus {
    std::string FileName;
    bool IsUnicode = false;
    bool FromCompound = false;
    bool HasHeader = false;
    std::uint8_t WordVersion = 0;
    std::int32_t fcMin = 0;
    std::int32_t fcMac = 0;
    bool fExtChar = false;
    bool SkipUnicodeTest = false;
    // The body held UTF-16 text that the English option read as 8-bit, keeping only its ASCII.
    bool UnicodeSkipped = false;
    // The text was read through the document's own structure, as StructureFound says.
    bool FromStructure = false;
    std::string StructureFound;
};

// Where the engine's log lines go; unset, they are discarded.
using TEngineLogSink = std::function<void(const std::string&)>;
// How far a run has come, 0 to 100, reported after each stage on the engine's thread.
// The text has been found (the analysis is done) at EngineAnalysisDone.
using TEngineProgress = std::function<void(int)>;
inline constexpr int EngineAnalysisDone = 50;

// The recovery engine: finds the text body of a damaged Word document and leaves the salvaged
// text in Body. One object serves one run.
class TKessarin {
public:
    std::int32_t TextStart = 0;
    TDocStatus Status;
    std::string SourceFile;
    // When set, the structure is read from these bytes (not owned) instead of SourceFile; with
    // SourceFile empty as well, a document whose structure cannot be read is left with an empty
    // Body and FromStructure unset, without the raw salvage (which reads a file).
    cfb::ByteSource* SourceBytes = nullptr;
    TMemoryStream* Body = nullptr; // not owned; handed over empty
    bool EnglishText = false;
    bool SearchMode = false;
    // Option: read the text the way the document's structure describes it, in the system code
    // page; the raw salvage (with EnglishText and SearchMode) only when no structure is usable.
    bool Structure = false;
    TEngineLogSink LogSink;
    TEngineProgress OnProgress;
    // Asked between stages: true ends the run there, with Stopped set and Body empty.
    std::function<bool()> StopRequested;
    bool Stopped = false;

    // Throws KessarinError for a file that cannot be read.
    void Run();

    // The stages, public so that tests can drive each one on its own.
    bool ReadStructure(const std::string& Path);
    bool ReadStructure(cfb::ByteSource& Source, const std::string& Name);
    void RepairFile(const std::string& Path);
    bool ScanForHeader(TMemoryStream& Stream);
    void LocateText(TMemoryStream& Stream);
    void CutBefore(TMemoryStream& Stream, std::int64_t Offset);
    void KeepFirst(TMemoryStream& Stream, std::int64_t Count);
    void Log(const std::string& Msg);
    // Reports percent and asks for a stop; true when the run ends here.
    bool StageDone(int percent);

    bool DetectUnicode(TMemoryStream& Stream);
    static bool IsTextBlock(const std::byte* Block);
    void TrimHead(TMemoryStream& Stream);
    void TrimTail(TMemoryStream& Stream);
    void DecodeUnicode(TMemoryStream& Stream);
    void FilterChars(TMemoryStream& Stream);
};

// The bytes an 8-bit body keeps: bit (i mod 8) of byte (i div 8) stands for the value i.
extern const std::uint8_t AllowedChars[32];

} // namespace kessarin
