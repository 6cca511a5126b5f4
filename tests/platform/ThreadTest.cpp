#include "platform/Thread.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace kessarin;

namespace {

class Worker final : public TThread {
public:
    ~Worker() override { WaitFor(); }
    bool fail = false;
    std::atomic<int> runs { 0 };

protected:
    void Execute() override
    {
        ++runs;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (fail)
            throw KessarinError("disk gone");
    }
};

} // namespace

TEST(Thread, StartsOnlyWhenToldAndRunsOnce)
{
    Worker worker;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(worker.runs, 0);
    EXPECT_FALSE(worker.Finished());
    worker.Start();
    worker.Start();
    worker.WaitFor();
    EXPECT_EQ(worker.runs, 1);
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(worker.FatalMessage(), "");
}

TEST(Thread, AnErrorEndsTheThreadAndIsKept)
{
    Worker worker;
    worker.fail = true;
    worker.Start();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(worker.FatalMessage(), "disk gone");
}

namespace {

// A worker whose run would take far longer than freeing may; its runs are counted where the
// count outlives it.
class SlowWorker final : public TThread {
public:
    static constexpr auto kRunTime = std::chrono::seconds(10);
    explicit SlowWorker(std::shared_ptr<std::atomic<int>> runs) : m_runs(std::move(runs)) { }
    ~SlowWorker() override { WaitFor(); }

protected:
    void Execute() override
    {
        ++*m_runs;
        std::this_thread::sleep_for(kRunTime);
    }

private:
    std::shared_ptr<std::atomic<int>> m_runs;
};

} // namespace

// Freeing a worker that never started neither runs it nor waits for anything. The worker is
// freed on a thread of its own, so a free that waits fails the bound instead of hanging the
// test; the bound is generous, a fifth of what a run would take.
TEST(Thread, AWorkerNeverStartedIsFreedAtOnce)
{
    constexpr auto kAtOnce = std::chrono::seconds(2);
    static_assert(kAtOnce * 5 <= SlowWorker::kRunTime);
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto worker = std::make_unique<SlowWorker>(runs);
    std::promise<void> freed;
    std::future<void> done = freed.get_future();
    std::thread freeing([worker = std::move(worker), freed = std::move(freed)]() mutable {
        worker.reset();
        freed.set_value();
    });
    bool atOnce = done.wait_for(kAtOnce) == std::future_status::ready;
    if (atOnce)
        freeing.join();
    else
        freeing.detach(); // still waiting: the test fails and leaves it behind
    EXPECT_TRUE(atOnce) << "freeing a worker that never started took over " << kAtOnce.count() << " s";
    EXPECT_EQ(*runs, 0);
}
