#include "precise_waiter_posix.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Never shorter than asked, whatever the machine's load (a busy machine only
// makes waits longer); how close they come is the guest's pacing report.
TEST(PreciseWaiterTest, AWaitIsNeverShorterThanAsked)
{
    PreciseWaiter waiter;
    for (const uint32_t asked : {0u, 1u, 5u, 15u, 500u, 1001u}) {
        const auto began = Clock::now();
        waiter.Wait(asked);
        EXPECT_GE(Clock::now() - began, milliseconds(asked)) << asked << " ms";
    }
}

void OnSignal(int) {}

// A signal whose handler runs on the waiting thread ends its sleep early
// (EINTR); the wait sleeps on to the same end.
TEST(PreciseWaiterTest, ASignalDoesNotCutAWaitShort)
{
    struct sigaction action {};
    action.sa_handler = OnSignal; // no SA_RESTART
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    PreciseWaiter waiter;
    std::atomic<bool> waiting{false};
    Clock::duration waited{};
    std::thread sleeper([&] {
        waiting = true;
        const auto began = Clock::now();
        waiter.Wait(300);
        waited = Clock::now() - began;
    });
    while (!waiting)
        std::this_thread::yield();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(milliseconds(20));
        pthread_kill(sleeper.native_handle(), SIGUSR1);
    }
    sleeper.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(waited, milliseconds(300));
}

} // namespace
