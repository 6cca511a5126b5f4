#include "copier/CopyFileThreadUnit.h"

namespace kessarin {

void TFileCopyThread::RequestStop() { }
void TFileCopyThread::ReportProgress(std::uint64_t, std::uint64_t) { }
void TFileCopyThread::ShowProgress() { }
void TFileCopyThread::Execute() { Done = true; }

} // namespace kessarin
