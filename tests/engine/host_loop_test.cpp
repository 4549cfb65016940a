#include "host_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: only a loop that never delivers waits this long.
constexpr auto NEVER = 20s;

// What the loop handed over, in order, with the thread it came on.
class LoopRecorder {
public:
    HostLoop::Handlers Handlers()
    {
        HostLoop::Handlers handlers;
        handlers.message = [this](uint32_t message, uintptr_t wParam, uintptr_t lParam) {
            Record("message " + std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
        };
        handlers.timer = [this](uint32_t timerId) {
            Record("tick " + std::to_string(timerId));
            if (onTick)
                onTick(timerId);
        };
        handlers.exception = [this](const char *boundary, const char *text) {
            Record(std::string("exception ") + boundary + ": " + text);
        };
        return handlers;
    }

    void Record(const std::string &event)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
            threads_.push_back(std::this_thread::get_id());
        }
        changed_.notify_all();
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    // Waits until `count` events are recorded; false when they never come.
    bool WaitForCount(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, NEVER, [&] { return events_.size() >= count; });
    }

    // Called on the loop's thread after each tick is recorded.
    std::function<void(uint32_t)> onTick;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> threads_;
};

struct HostLoopTest : ::testing::Test {
    LoopRecorder recorder;
};

TEST_F(HostLoopTest, MessagesAndJobsRunOnTheLoopsThreadInTheOrderTheyCame)
{
    HostLoop loop(recorder.Handlers());
    ASSERT_TRUE(loop.Started());
    loop.Post(0x502, 1, 0x1000);
    loop.Post(0x600, 7, 0);
    loop.Run([this] { recorder.Record("job"); });
    // Run returns once its job has run: everything before it is recorded.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"message 1282 1 4096", "message 1536 7 0", "job"}));
    const std::vector<std::thread::id> threads = recorder.Threads();
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], threads[0]);
    EXPECT_EQ(threads[2], threads[0]);
}

TEST_F(HostLoopTest, WhatWasPostedGoesBeforeADueTimer)
{
    HostLoop loop(recorder.Handlers());
    recorder.onTick = [&loop](uint32_t timerId) { loop.StopTimer(timerId); };
    // Armed on the loop's thread with nothing left to wait: due at once, yet
    // the message posted after it is taken first, as a message loop does.
    loop.Run([&loop] {
        loop.ArmTimer(532, 0);
        loop.Post(1, 0, 0);
    });
    // From another thread, queued while a job holds the loop: the request
    // arms the timer when the loop reaches it, after the message before it,
    // and the message after it still goes first.
    ASSERT_TRUE(recorder.WaitForCount(2));
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    std::thread blocker([&] {
        loop.Run([&] {
            recorder.Record("blocked");
            std::lock_guard<std::mutex> pass(gate);
        });
    });
    ASSERT_TRUE(recorder.WaitForCount(3));
    loop.Post(2, 0, 0);
    loop.RequestTimer(533, 0);
    loop.Post(3, 0, 0);
    closed.unlock();
    blocker.join();
    ASSERT_TRUE(recorder.WaitForCount(6));
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"message 1 0 0", "tick 532", "blocked", "message 2 0 0",
                                                           "message 3 0 0", "tick 533"}));
}

TEST_F(HostLoopTest, ATimerTicksEveryPeriodUntilItIsStopped)
{
    HostLoop loop(recorder.Handlers());
    int ticks = 0;
    recorder.onTick = [&](uint32_t timerId) {
        if (++ticks == 3)
            loop.StopTimer(timerId);
    };
    const auto armed = Clock::now();
    loop.ArmTimer(533, 20);
    ASSERT_TRUE(recorder.WaitForCount(3));
    // Three periods at the least: a tick never comes early.
    EXPECT_GE(Clock::now() - armed, 60ms);
    std::this_thread::sleep_for(100ms);
    loop.Run([] {});
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"tick 533", "tick 533", "tick 533"}));
}

TEST_F(HostLoopTest, ArmingAgainStartsTheNewPeriodInPlaceOfTheOld)
{
    HostLoop loop(recorder.Handlers());
    recorder.onTick = [&loop](uint32_t timerId) { loop.StopTimer(timerId); };
    loop.ArmTimer(532, 3600 * 1000);
    loop.ArmTimer(533, 3600 * 1000);
    loop.ArmTimer(532, 1);
    ASSERT_TRUE(recorder.WaitForCount(1));
    loop.Run([] {});
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"tick 532"}));
}

TEST_F(HostLoopTest, AStoppedTimerNeverTicks)
{
    HostLoop loop(recorder.Handlers());
    loop.ArmTimer(532, 30);
    loop.StopTimer(532);
    loop.StopTimer(999); // one that never ran: nothing happens
    std::this_thread::sleep_for(100ms);
    loop.Run([this] { recorder.Record("job"); });
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"job"}));
}

TEST_F(HostLoopTest, AnExceptionIsReportedAndTheLoopGoesOn)
{
    HostLoop loop(recorder.Handlers());
    loop.Run([] { throw std::runtime_error("the job broke"); });
    loop.Post(5, 0, 0);
    loop.Run([this] { recorder.Record("job"); });
    EXPECT_EQ(recorder.Events(),
              (std::vector<std::string>{"exception host job: the job broke", "message 5 0 0", "job"}));
}

TEST_F(HostLoopTest, RunFromTheLoopsOwnThreadRunsAtOnce)
{
    HostLoop loop(recorder.Handlers());
    loop.Run([&] {
        loop.Run([this] { recorder.Record("inner"); });
        recorder.Record("outer");
    });
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"inner", "outer"}));
}

TEST_F(HostLoopTest, AfterStopNothingIsHandled)
{
    HostLoop loop(recorder.Handlers());
    loop.ArmTimer(532, 0);
    loop.Post(1, 0, 0);
    loop.Stop();
    const size_t before = recorder.Events().size();
    loop.Post(2, 0, 0);
    loop.RequestTimer(533, 0);
    bool ran = false;
    loop.Run([&ran] { ran = true; }); // returns at once
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ran);
    EXPECT_EQ(recorder.Events().size(), before);
}

// A job that blocks the loop while another thread stops it: the caller of a
// job queued behind it returns, whether its job was queued before the stop
// (it runs) or after (it is dropped). The joins below never hang.
TEST_F(HostLoopTest, StopNeverLeavesACallerOfRunWaiting)
{
    HostLoop loop(recorder.Handlers());
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    std::thread blocker([&] { loop.Run([&] { std::lock_guard<std::mutex> pass(gate); }); });
    std::thread caller([&] { loop.Run([] {}); });
    std::this_thread::sleep_for(20ms);
    std::thread stopper([&] { loop.Stop(); });
    std::this_thread::sleep_for(20ms);
    closed.unlock();
    stopper.join();
    blocker.join();
    caller.join();
    EXPECT_TRUE(recorder.Events().empty());
}

} // namespace
