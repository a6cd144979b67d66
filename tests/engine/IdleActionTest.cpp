#include "engine/IdleAction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Counts the action's runs and lets a test wait for a count, with a bound that turns a run
// that never comes into a failure instead of a hang.
class Runs {
public:
    void add()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool reach(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return count_ >= n; });
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(IdleAction, RunsWhenQuietAfterEachTouch)
{
    Runs runs;
    IdleAction idle(5ms, [&] { runs.add(); });
    idle.touch();
    ASSERT_TRUE(runs.reach(1));
    idle.touch();
    ASSERT_TRUE(runs.reach(2));
}

TEST(IdleAction, NothingRunsWithoutATouchOrAfterDestruction)
{
    Runs runs;
    {
        IdleAction untouched(0ms, [&] { runs.add(); });
    }
    {
        IdleAction pending(1h, [&] { runs.add(); });
        pending.touch();
    }
    EXPECT_EQ(runs.count(), 0);
}

// A busy spell that starts and ends while the action runs must not be lost: the action
// runs again after it.
TEST(IdleAction, ATouchDuringTheActionArmsItAgain)
{
    Runs runs;
    std::promise<void> entered;
    std::promise<void> carryOn;
    std::shared_future<void> carryOnFuture = carryOn.get_future().share();
    IdleAction idle(5ms, [&] {
        runs.add();
        if (runs.count() == 1) {
            entered.set_value();
            carryOnFuture.wait();
        }
    });
    idle.touch();
    entered.get_future().wait();
    idle.touch();
    carryOn.set_value();
    EXPECT_TRUE(runs.reach(2));
}

TEST(IdleAction, DestructionWaitsForTheActionUnderWay)
{
    std::promise<void> entered;
    std::promise<void> carryOn;
    std::shared_future<void> carryOnFuture = carryOn.get_future().share();
    bool finished = false;
    auto idle = std::make_unique<IdleAction>(0ms, [&] {
        entered.set_value();
        carryOnFuture.wait();
        finished = true;
    });
    idle->touch();
    entered.get_future().wait();
    auto destroyed = std::async(std::launch::async, [&] { idle.reset(); });
    carryOn.set_value();
    destroyed.get();
    EXPECT_TRUE(finished);
}

}  // namespace
