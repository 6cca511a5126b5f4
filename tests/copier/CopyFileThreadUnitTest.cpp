/*
 * Tests TFileCopyThread, which copies SourceFile into a Target stream on a worker thread and
 * reports progress through ProgressBar. MainLoop installs a synchronize handler. Each call the
 * worker hands over is queued and run by the test thread inside Wait, while the worker blocks
 * until it has run, which lets the tests check where the bar is updated. The tests cover the bar's
 * positions and their arithmetic for huge and zero totals, an empty source, stops before and
 * during the copy, and a failing write.
 */
#include "copier/CopyFileThreadUnit.h"
#include "copier/BCopyUnit.h"
#include "platform/Errors.h"
#include "platform/MemoryStream.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace kessarin;

namespace {

// Plays the main thread: Synchronize queues calls here and waits until Wait() has run them.
class MainLoop {
public:
    MainLoop()
    {
        // Runs on the worker. The queued wrapper refers to this handler's locals, which stay alive
        // because the handler returns only after the wrapper has set ran.
        SetSynchronizeHandler([this](const std::function<void()>& call) {
            std::unique_lock lock(m_mutex);
            bool ran = false;
            m_calls.push_back([&] {
                call();
                ran = true;
            });
            m_changed.notify_all();
            // Waiting releases m_mutex, which lets Wait take and run the call.
            m_changed.wait(lock, [&] { return ran; });
        });
    }
    // Clears the handler so that later hand-overs cannot reach a destroyed loop.
    ~MainLoop() { SetSynchronizeHandler(nullptr); }

    // Runs handed-over calls until the worker has ended; poll runs on every round.
    void Wait(TFileCopyThread& thread, const std::function<void()>& poll = {})
    {
        std::unique_lock lock(m_mutex);
        // Queued calls run with the lock held, and each is followed by a notify so the waiting
        // worker sees its ran flag. The 1 ms wait keeps the loop polling even when nobody
        // notifies.
        while (!thread.Done && !thread.Finished()) {
            if (poll)
                poll();
            while (!m_calls.empty()) {
                std::function<void()> call = std::move(m_calls.front());
                m_calls.pop_front();
                call();
                m_changed.notify_all();
            }
            m_changed.wait_for(lock, std::chrono::milliseconds(1));
        }
        // Released before joining, because a worker inside the handler needs m_mutex to proceed.
        lock.unlock();
        thread.WaitFor();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_calls;
};

std::vector<std::uint8_t> Pattern(std::uint64_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 253);
    return bytes;
}

// Every write throws a KessarinError with a fixed text, so a test can check that FatalMessage
// reports it; positions are ignored.
class ThrowingStream final : public TStream {
public:
    void WriteBuffer(const void*, std::int64_t) override
    {
        throw KessarinError("Cannot write file: disk full");
    }
    void SetPosition(std::int64_t) override { }
    std::int64_t Position() const override { return 0; }
};

} // namespace

TEST(CopyFileThread, ShowsProgressOnTheMainThreadOnlyWhenTheBarMoves)
{
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.file("a.doc"), Pattern(1300));
    TMemoryStream target;
    std::vector<int> positions;
    std::thread::id mainThread = std::this_thread::get_id();
    // ANDed on every bar call, so one call from another thread leaves it false.
    bool onMainThread = true;

    MainLoop loop;
    TFileCopyThread thread;
    thread.SourceFile = dir.file("a.doc");
    thread.Target = &target;
    thread.ProgressBar = [&](int position) {
        positions.push_back(position);
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    };
    thread.Start();
    loop.Wait(thread);

    EXPECT_TRUE(thread.Done);
    EXPECT_EQ(thread.Outcome, CopyAllRead);
    // For 1300 bytes in pieces of 512: 512/1300 gives 39, 1024/1300 gives 78 and 1300/1300 gives
    // 100. One call per change of position.
    EXPECT_EQ(positions, (std::vector<int> { 39, 78, 100 }));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(target.Size(), 1300);
}

TEST(CopyFileThread, BarPositionsHoldForLargeNumbersAndAZeroTotal)
{
    struct Case {
        std::uint64_t done, total;
        std::vector<int> shown;
    };
    // In the last full case, done * 100 does not fit in 64 bits, yet the bar must show 100. The
    // first case passes 32-bit limits. A zero total shows nothing but still records both counts.
    const std::vector<Case> cases = {
        { 3000000000, 4000000000, { 75 } },
        { 50000000, 100000000, { 50 } },
        { 6ull << 40, 8ull << 40, { 75 } },
        { 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, { 100 } },
        { 0, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        std::vector<int> shown;
        TFileCopyThread thread;
        thread.ProgressBar = [&](int position) { shown.push_back(position); };
        // Called directly, with no worker started.
        thread.ReportProgress(c.done, c.total);
        EXPECT_EQ(thread.BytesDone, c.done);
        EXPECT_EQ(thread.BytesTotal, c.total);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(CopyFileThread, AnEmptySourceLeavesTheBarAlone)
{
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.file("empty.doc"), {});
    TMemoryStream target;
    int calls = 0;
    MainLoop loop;
    TFileCopyThread thread;
    thread.SourceFile = dir.file("empty.doc");
    thread.Target = &target;
    thread.ProgressBar = [&](int) { ++calls; };
    thread.Start();
    loop.Wait(thread);
    EXPECT_TRUE(thread.Done);
    EXPECT_EQ(calls, 0);
}

// A stop requested before Start is dropped: the copy still reads all 1 MiB and ends with
// CopyAllRead.
TEST(CopyFileThread, AStopBeforeTheCopyIsForgottenOneDuringItEndsTheCopy)
{
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.file("a.doc"), Pattern(1 << 20));

    {
        TMemoryStream target;
        TFileCopyThread thread;
        thread.SourceFile = dir.file("a.doc");
        thread.Target = &target;
        thread.RequestStop();
        MainLoop loop;
        thread.Start();
        loop.Wait(thread);
        EXPECT_TRUE(thread.Done);
        EXPECT_EQ(thread.Outcome, CopyAllRead);
        EXPECT_EQ(target.Size(), 1 << 20);
    }
    {
        TMemoryStream target;
        TFileCopyThread thread;
        thread.SourceFile = dir.file("a.doc");
        thread.Target = &target;
        bool stopRaised = false;
        bool doneSeenDuringCopy = false;
        // Runs on the test thread inside Wait. It raises the stop at the first bar move and notes
        // whether Done was already set during the copy.
        thread.ProgressBar = [&](int) {
            doneSeenDuringCopy = doneSeenDuringCopy || thread.Done;
            stopRaised = true; // the user presses Stop once the bar first moves
        };
        MainLoop loop;
        thread.Start();
        // Like the recovery run: the stop is passed on at every poll while it is raised.
        loop.Wait(thread, [&] {
            if (stopRaised)
                thread.RequestStop();
        });
        EXPECT_TRUE(thread.Done);
        EXPECT_FALSE(doneSeenDuringCopy);
        // A stop during the copy ends with CopyOther and a partial target whose size is a multiple
        // of 512.
        EXPECT_EQ(thread.Outcome, CopyOther);
        EXPECT_GT(target.Size(), 0);
        EXPECT_LT(target.Size(), 1 << 20);
        EXPECT_EQ(target.Size() % 512, 0);
    }
}

TEST(CopyFileThread, AFailedWriteEndsTheThreadWithoutDone)
{
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.file("a.doc"), Pattern(5000));
    ThrowingStream target;
    TFileCopyThread thread;
    thread.SourceFile = dir.file("a.doc");
    thread.Target = &target;
    thread.Start();
    // No MainLoop here, so the worker is joined directly; the write throws, leaving Done false and
    // the error text in FatalMessage.
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_FALSE(thread.Done);
    EXPECT_EQ(thread.FatalMessage(), "Cannot write file: disk full");
    // OnCopyProgress must be empty once the thread has finished.
    EXPECT_FALSE(OnCopyProgress) << "the handler must not outlive the thread object";
}
