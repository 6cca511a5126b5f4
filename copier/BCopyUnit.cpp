#include "copier/BCopyUnit.h"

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

std::unique_ptr<CopySource> MakePosixCopySource()
{
    return nullptr;
}

void SetCopySourceFactory(std::function<std::unique_ptr<CopySource>()>) { }

int CopyDamagedFile(const std::string&, TStream&)
{
    return CopyOpenFailed;
}

CopyTotals LastCopyTotals()
{
    return {};
}

} // namespace kessarin
