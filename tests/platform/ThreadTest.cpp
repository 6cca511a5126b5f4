#include "platform/Thread.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <chrono>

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

TEST(Thread, AWorkerNeverStartedIsFreedAtOnce)
{
    auto worker = std::make_unique<Worker>();
    worker.reset();
    SUCCEED();
}
