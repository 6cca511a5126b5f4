#include "copier/CopyFileThreadUnit.h"

#include "copier/BCopyUnit.h"
#include "platform/Errors.h"

#include <limits>

namespace kessarin {

namespace {

// The bar's position for done of total bytes, 0 to 100; the product done * 100 must not wrap.
int BarPosition(std::uint64_t done, std::uint64_t total)
{
    std::uint64_t percent
        = done <= std::numeric_limits<std::uint64_t>::max() / 100 ? done * 100 / total : done / (total / 100);
    return percent > 100 ? 100 : static_cast<int>(percent);
}

} // namespace

void TFileCopyThread::RequestStop()
{
    CopyStopRequested.store(true);
}

void TFileCopyThread::ReportProgress(std::uint64_t done, std::uint64_t total)
{
    BytesDone = done;
    BytesTotal = total;
    if (total == 0)
        return;
    // A report per 512-byte block: only a report that moves the bar is worth a hand-over.
    int position = BarPosition(done, total);
    if (position == m_lastPosition)
        return;
    m_lastPosition = position;
    Synchronize([this] { ShowProgress(); });
}

void TFileCopyThread::ShowProgress()
{
    if (BytesTotal == 0 || !ProgressBar)
        return;
    ProgressBar(BarPosition(BytesDone, BytesTotal));
}

void TFileCopyThread::Execute()
{
    if (!Target)
        throw KessarinError("Copy started without a target: " + SourceFile);
    CopyBlockSize = 512;
    CopyRetryCount = 2;
    CopyStopRequested.store(false);
    OnCopyProgress = [this](std::uint64_t done, std::uint64_t total) { ReportProgress(done, total); };
    try {
        Outcome = CopyDamagedFile(SourceFile, *Target);
    } catch (...) {
        // The handler points at this object, which the creator frees after the thread.
        OnCopyProgress = nullptr;
        throw;
    }
    OnCopyProgress = nullptr;
    Done.store(true, std::memory_order_release);
}

} // namespace kessarin
