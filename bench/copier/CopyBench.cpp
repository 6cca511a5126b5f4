// Copies one file through the copy worker, as the recovery run does, and prints the time and the
// peak memory. Progress goes through ReportProgress to a bar that does nothing; hand-overs run
// inline (no window event loop here).
#include "copier/BCopyUnit.h"
#include "copier/CopyFileThreadUnit.h"
#include "platform/FileStream.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    kessarin::TFileStream target(argv[2], kessarin::TFileStream::Mode::CreateOrTruncate);
    long updates = 0;
    {
        kessarin::TFileCopyThread thread;
        thread.SourceFile = argv[1];
        thread.Target = &target;
        thread.ProgressBar = [&updates](int) { ++updates; };
        thread.Start();
        while (!thread.Done && !thread.Finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        thread.WaitFor();
        if (!thread.Done) {
            std::fprintf(stderr, "copy failed: %s\n", thread.FatalMessage().c_str());
            return 1;
        }
        if (thread.Outcome != kessarin::CopyAllRead) {
            std::fprintf(stderr, "copy outcome %d\n", thread.Outcome);
            return 1;
        }
    }
    target.Close();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("copier_seconds %.3f\n", seconds);
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("copier_cpu_seconds %.3f\n", cpu);
    std::printf("copier_peak_rss_kib %ld\n", usage.ru_maxrss);
    std::printf("copier_bar_updates %ld\n", updates);
    return 0;
}
