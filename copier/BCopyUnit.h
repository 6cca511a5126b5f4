#pragma once

#include "platform/Stream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kessarin {

// Progress of a copy: bytes done and total bytes.
using TCopyProgressEvent = std::function<void(std::uint64_t, std::uint64_t)>;

// The copier's settings: one set per process, so one copy at a time.
extern std::uint32_t CopyBlockSize; // bytes per read and per filled block, 1 to 65536
extern std::uint32_t CopyRetryCount; // re-reads of a block whose read failed
extern std::atomic<bool> CopyStopRequested;
extern TCopyProgressEvent OnCopyProgress; // must be set before a copy

// Where CopyLog's lines go; unset, they are discarded.
extern std::function<void(const std::string&)> CopyLogSink;
void CopyLog(const std::string& Line);

// What one read got: the bytes read, and whether a read error stopped it after them.
struct SourceRead {
    std::uint64_t bytes = 0;
    bool failed = false;
};

// The copy's view of its source: a file opened by handle, read-only, that others may still
// read and write. Tests put one in its place that fails chosen blocks.
class CopySource {
public:
    virtual ~CopySource() = default;
    virtual bool Open(const std::string& path) = 0;
    virtual std::uint64_t Size() = 0; // throws KessarinError
    // Reads up to count bytes at the file position: fewer at the end of the data (0 behind it).
    // A read that meets an unreadable sector answers the bytes before it and `failed`, as a
    // drive hands over the good sectors in front of a bad one.
    virtual SourceRead Read(void* buffer, std::uint64_t count) = 0;
    // The same read, with the bytes going straight into the file targetFd at targetOffset, copied
    // in the kernel; nothing when this source or the file systems cannot. Moves the file position
    // like Read. Throws KessarinError when the target cannot be written.
    virtual std::optional<SourceRead> CopyInto(int targetFd, std::uint64_t targetOffset, std::uint64_t count)
    {
        (void)targetFd, (void)targetOffset, (void)count;
        return std::nullopt;
    }
    virtual void Seek(std::uint64_t offset) = 0; // throws KessarinError
    virtual void Close() = 0;
};
std::unique_ptr<CopySource> MakePosixCopySource();
// The source the next copies use; tests install a failing one. Empty restores the POSIX source.
void SetCopySourceFactory(std::function<std::unique_ptr<CopySource>()> factory);

// Outcomes of CopyDamagedFile.
enum : int {
    CopyAllRead = 1, // nothing filled, the whole source read
    CopySomeFilled = 2, // some bytes filled, fewer than the size
    CopyOther = 3, // everything filled, or ended short (a stop, an early end)
    CopyOpenFailed = 4, // the source could not be opened; nothing written
};

// Copies FileName into Target block by block; unreadable blocks are read again and then filled
// with zero bytes of their length, so every readable byte keeps its offset. Returns the outcome.
int CopyDamagedFile(const std::string& FileName, TStream& Target);

// Totals of the latest copy, for summaries.
struct CopyTotals {
    std::uint64_t size = 0;
    std::uint64_t position = 0; // bytes written to the target, read or filled
    std::uint64_t filled = 0;
    // Bytes of the size the copy never reached: the source ended early (it shrank while it was
    // read) or the copy was stopped. They are neither read nor filled.
    std::uint64_t missing = 0;
};
CopyTotals LastCopyTotals();

} // namespace kessarin
