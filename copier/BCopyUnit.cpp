#include "copier/BCopyUnit.h"

#include "platform/Errors.h"
#include "platform/FileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kessarin {

std::uint32_t CopyBlockSize = 0;
std::uint32_t CopyRetryCount = 0;
std::atomic<bool> CopyStopRequested { false };
TCopyProgressEvent OnCopyProgress;
std::function<void(const std::string&)> CopyLogSink;

void CopyLog(const std::string& Line)
{
    if (CopyLogSink)
        CopyLogSink(Line);
}

namespace {

// Reads whole runs of blocks at once; a block-by-block copy of a 1 GiB file costs several
// times a plain copy. A run read that fails counts as the first read of the block it failed
// on, so that block is read again as often as a block read alone would be.
// 256 KiB stays in cache between the read and the write; 1 MiB runs took twice the CPU time.
constexpr std::uint64_t kRunBytes = 256 << 10;

class PosixCopySource final : public CopySource {
public:
    ~PosixCopySource() override { Close(); }

    bool Open(const std::string& path) override
    {
        Close();
        m_path = path;
        // O_NONBLOCK: opening a FIFO must not wait for a writer; only regular files are copied.
        int fd = OpenForReading(path, O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return false;
        struct stat info { };
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return false;
        }
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        m_fd = fd;
        return true;
    }

    std::uint64_t Size() override
    {
        struct stat info { };
        if (::fstat(m_fd, &info) != 0)
            ThrowSystemError("Cannot read file size", m_path);
        return info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
    }

    SourceRead Read(void* buffer, std::uint64_t count) override
    {
        auto bytes = static_cast<char*>(buffer);
        SourceRead result;
        while (result.bytes < count) {
            ssize_t n = ::read(m_fd, bytes + result.bytes, static_cast<std::size_t>(count - result.bytes));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                result.failed = true;
                break;
            }
            if (n == 0)
                break;
            result.bytes += static_cast<std::uint64_t>(n);
        }
        return result;
    }

    std::optional<SourceRead> CopyInto(int targetFd, std::uint64_t targetOffset, std::uint64_t count) override
    {
        if (!m_copiesInKernel)
            return std::nullopt;
        off_t in = ::lseek(m_fd, 0, SEEK_CUR);
        auto out = static_cast<off_t>(targetOffset);
        SourceRead result;
        while (in >= 0 && result.bytes < count) {
            ssize_t n = ::copy_file_range(
                m_fd, &in, targetFd, &out, static_cast<std::size_t>(count - result.bytes), 0);
            if (n > 0) {
                result.bytes += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno == EIO) {
                result.failed = true;
                break;
            }
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)
                ThrowSystemError("Cannot write the copy of", m_path);
            // The kernel or the file systems cannot copy this way: read and write from now on.
            m_copiesInKernel = false;
            if (result.bytes == 0)
                return std::nullopt;
            break;
        }
        if (in < 0 || ::lseek(m_fd, in, SEEK_SET) < 0)
            ThrowSystemError("Cannot set file position", m_path);
        return result;
    }

    void Seek(std::uint64_t offset) override
    {
        if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0)
            ThrowSystemError("Cannot set file position", m_path);
    }

    void Close() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_copiesInKernel = true;
};

std::mutex g_stateMutex;
std::function<std::unique_ptr<CopySource>()> g_sourceFactory;
CopyTotals g_lastTotals;

std::unique_ptr<CopySource> MakeSource()
{
    std::function<std::unique_ptr<CopySource>()> factory;
    {
        std::lock_guard lock(g_stateMutex);
        factory = g_sourceFactory;
    }
    return factory ? factory() : MakePosixCopySource();
}

// One copy's state. Bytes for the target gather in `pending` and go out in one write per run;
// a run read lands directly there.
class BlockCopier {
public:
    BlockCopier(CopySource& source, TStream& target, std::uint64_t size)
        : m_source(source)
        , m_target(target)
        , m_size(size)
        , m_blockSize(CopyBlockSize)
        , m_fillLength(CopyBlockSize)
        , m_retries(CopyRetryCount)
    {
        // A run is a whole number of blocks, so its blocks fall where block-by-block reads would.
        m_runBytes = m_blockSize == 0 ? 0 : m_blockSize * std::max<std::uint64_t>(1, kRunBytes / m_blockSize);
        m_pending.resize(std::max<std::uint64_t>({ m_runBytes, m_blockSize, 1 }));
    }

    std::uint64_t position() const { return m_position; }
    std::uint64_t filled() const { return m_filled; }

    void Run()
    {
        try {
            Loop();
        } catch (...) {
            // The target keeps every block handled before the error, as a block-by-block copy
            // would; a failed write itself is not retried.
            if (!m_writeFailed)
                Flush();
            throw;
        }
        Flush();
    }

private:
    std::uint64_t Remaining() const { return m_position < m_size ? m_size - m_position : 0; }

    void Loop()
    {
        for (;;) {
            if (CopyStopRequested.load(std::memory_order_relaxed)) {
                Flush();
                CopyLog("Stopped By User.");
                return;
            }
            std::uint64_t runWant = std::min(m_runBytes, Remaining());
            if (runWant == 0) {
                // The pass after the last data reads nothing and ends the copy.
                CopyBlock(FirstRead::Pending);
                return;
            }
            switch (CopyRun(runWant)) {
            case RunResult::Done:
                continue;
            case RunResult::Ended:
                return;
            case RunResult::Stopped:
                Flush();
                CopyLog("Stopped By User.");
                return;
            case RunResult::FailedHere:
                // The run read was this block's first read: the re-reads and the fill follow.
                CopyBlock(FirstRead::Failed);
                continue;
            }
        }
    }

    enum class RunResult { Done, Ended, Stopped, FailedHere };
    enum class FirstRead { Pending, Failed };

    // Reads want bytes (whole blocks, the last one possibly partial) in one read and accounts
    // for what it got block by block: a stop check before each block, a report after each.
    RunResult CopyRun(std::uint64_t want)
    {
        Flush();
        // A copy in the kernel spares a pass through the buffer; the bytes land in the target.
        std::optional<SourceRead> direct;
        std::int64_t targetAt = m_target.Position();
        if (m_target.Handle() >= 0)
            direct = m_source.CopyInto(m_target.Handle(), static_cast<std::uint64_t>(targetAt), want);
        SourceRead got = direct ? *direct : m_source.Read(m_pending.data(), want);
        got.bytes = std::min(got.bytes, want); // never trust a source to stay within what was asked
        // Bytes of a block that failed part way are dropped: the block is read again whole (in the
        // target they are written over by it).
        std::uint64_t usable = got.failed ? got.bytes / m_blockSize * m_blockSize : got.bytes;
        if (direct)
            m_target.SetPosition(targetAt + static_cast<std::int64_t>(usable));
        if (!got.failed && usable == 0) {
            // The source ended before its size: the read counts as the block's, and ends the copy.
            Report();
            return RunResult::Ended;
        }
        std::uint64_t done = 0;
        // A stop before the run's next block: the target keeps only the blocks accounted for.
        auto stopped = [&] {
            if (direct) {
                std::int64_t end = targetAt + static_cast<std::int64_t>(done);
                m_target.SetPosition(end);
                if (::ftruncate(m_target.Handle(), end) != 0)
                    ThrowSystemError("Cannot write file", "the copy");
            }
            return RunResult::Stopped;
        };
        while (done < usable) {
            if (done > 0 && CopyStopRequested.load(std::memory_order_relaxed))
                return stopped();
            std::uint64_t count = std::min<std::uint64_t>(m_blockSize, usable - done);
            done += count;
            if (!direct)
                m_pendingLength = done;
            m_position += count;
            Report();
        }
        if (!got.failed)
            return RunResult::Done;
        if (done > 0 && CopyStopRequested.load(std::memory_order_relaxed))
            return stopped();
        return RunResult::FailedHere;
    }

    // One pass of the block-by-block copy at the position; answers the block's count.
    std::uint64_t CopyBlock(FirstRead firstRead)
    {
        if (m_pendingLength + m_blockSize > m_pending.size())
            Flush();
        std::byte* block = m_pending.data() + m_pendingLength;
        std::int64_t got = -1;
        if (firstRead == FirstRead::Pending)
            got = ReadInto(block, std::min<std::uint64_t>(m_blockSize, Remaining()));
        if (got < 0) {
            for (std::uint32_t attempt = 1; attempt <= m_retries; ++attempt) {
                CopyLog("Read Fail [" + std::to_string(attempt) + "] at :" + std::to_string(m_position)
                    + "  Try again... ");
                m_source.Seek(m_position);
                got = ReadInto(block, m_blockSize);
                if (got >= 0) {
                    CopyLog("Successfully rescue data at:" + std::to_string(m_position));
                    break;
                }
                if (CopyStopRequested.load(std::memory_order_relaxed))
                    break;
            }
        }
        std::uint64_t count;
        if (got < 0) {
            // Zeros, not whatever the buffer last held: the previous block's bytes must not
            // appear a second time in the copy.
            count = std::min<std::uint64_t>(m_fillLength, Remaining());
            CopyLog("Read Fail at:" + std::to_string(m_position) + " Auto Fill " + std::to_string(count)
                + " Bytes.");
            m_source.Seek(m_position + count);
            std::memset(block, 0, count);
            m_filled += count;
        } else {
            count = static_cast<std::uint64_t>(got);
        }
        m_pendingLength += count;
        m_position += count;
        Report();
        return count;
    }

    // The block's count, or -1 when the read failed.
    std::int64_t ReadInto(std::byte* block, std::uint64_t count)
    {
        SourceRead got = m_source.Read(block, count);
        if (got.failed)
            return -1;
        return static_cast<std::int64_t>(std::min(got.bytes, count));
    }

    void Report()
    {
        if (OnCopyProgress)
            OnCopyProgress(m_position, m_size);
    }

    void Flush()
    {
        if (m_pendingLength == 0)
            return;
        std::uint64_t length = m_pendingLength;
        m_pendingLength = 0;
        m_writeFailed = true;
        m_target.WriteBuffer(m_pending.data(), static_cast<std::int64_t>(length));
        m_writeFailed = false;
    }

    CopySource& m_source;
    TStream& m_target;
    const std::uint64_t m_size;
    const std::uint64_t m_blockSize;
    const std::uint64_t m_fillLength;
    const std::uint32_t m_retries;
    std::uint64_t m_runBytes = 0;
    std::vector<std::byte> m_pending;
    std::uint64_t m_pendingLength = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_filled = 0;
    bool m_writeFailed = false;
};

void StoreTotals(const CopyTotals& totals)
{
    std::lock_guard lock(g_stateMutex);
    g_lastTotals = totals;
}

} // namespace

std::unique_ptr<CopySource> MakePosixCopySource()
{
    return std::make_unique<PosixCopySource>();
}

void SetCopySourceFactory(std::function<std::unique_ptr<CopySource>()> factory)
{
    std::lock_guard lock(g_stateMutex);
    g_sourceFactory = std::move(factory);
}

int CopyDamagedFile(const std::string& FileName, TStream& Target)
{
    CopyStopRequested.store(false);
    StoreTotals({});

    std::unique_ptr<CopySource> source = MakeSource();
    if (!source || !source->Open(FileName)) {
        CopyLog("Open File Fail:" + FileName);
        return CopyOpenFailed;
    }

    const std::uint64_t size = source->Size();
    BlockCopier copier(*source, Target, size);
    if (size > 0) {
        try {
            copier.Run();
        } catch (...) {
            StoreTotals(
                { size, copier.position(), copier.filled(), size - std::min(size, copier.position()) });
            throw;
        }
    }
    const std::uint64_t filled = copier.filled();
    const std::uint64_t position = copier.position();
    StoreTotals({ size, position, filled, size - std::min(size, position) });

    CopyLog("Recover Data Successfully :" + std::to_string(size - filled) + " Bytes");
    CopyLog("Automatically Data Fill :" + std::to_string(filled) + " Bytes");

    int outcome = CopyOther;
    if (filled == 0 && position >= size)
        outcome = CopyAllRead;
    else if (filled > 0 && filled < size)
        outcome = CopySomeFilled;

    source->Close();
    Target.SetPosition(0);
    return outcome;
}

CopyTotals LastCopyTotals()
{
    std::lock_guard lock(g_stateMutex);
    return g_lastTotals;
}

} // namespace kessarin
