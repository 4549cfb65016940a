// The Windows waiter: no wait is ever shorter than asked, on the
// high-resolution timer and on the sleep-and-spin way of systems without one,
// outside and inside precise waits, and from two threads at once. A busy
// machine only makes waits longer, so only lower bounds are checked; how much
// longer they were is printed for the reader.
#include "precise_waiter_win.h"
#include "wine_check.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t WAITS_MS[] = {1, 5, 15, 30};
constexpr int REPEATS = 12;

long long Counter()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

long long CounterFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

const char *WayName(PreciseWaiter::Way way)
{
    switch (way) {
    case PreciseWaiter::Way::Timer: return "high-resolution timer";
    case PreciseWaiter::Way::Sleeps: return "whole-millisecond sleeps";
    case PreciseWaiter::Way::SleepAndSpin: return "sleep and spin";
    }
    return "?";
}

long long Frequency()
{
    static const long long frequency = CounterFrequency();
    return frequency;
}

struct Measured {
    uint32_t asked;
    long long elapsed; // counter ticks
};

Measured TimedWait(PreciseWaiter &waiter, uint32_t milliseconds)
{
    const long long start = Counter();
    waiter.Wait(milliseconds);
    return {milliseconds, Counter() - start};
}

// Checks that a wait lasted at least as long as asked; returns by how much
// longer, in microseconds.
double CheckedOvershoot(const Measured &wait)
{
    // elapsed / frequency >= asked / 1000, in integers.
    const bool longEnough = wait.elapsed * 1000 >= static_cast<long long>(wait.asked) * Frequency();
    const double elapsedMicroseconds = static_cast<double>(wait.elapsed) * 1e6 / static_cast<double>(Frequency());
    if (!longEnough)
        std::printf("  a wait of %u ms lasted %.0f us\n", static_cast<unsigned>(wait.asked), elapsedMicroseconds);
    CHECK(longEnough);
    return elapsedMicroseconds - wait.asked * 1000.0;
}

void PrintOvershoots(const char *label, std::vector<double> overshoots)
{
    std::sort(overshoots.begin(), overshoots.end());
    std::printf("  %-24s x %2zu: overshoot min %6.0f us, median %6.0f, max %6.0f\n", label, overshoots.size(),
                overshoots.front(), overshoots[overshoots.size() / 2], overshoots.back());
}

// The table of waits, each repeated, outside precise waits and inside them.
void TestTable(PreciseWaiter &waiter)
{
    for (const bool precise : {false, true}) {
        if (precise)
            waiter.BeginPreciseWaits();
        for (const uint32_t milliseconds : WAITS_MS) {
            std::vector<double> overshoots;
            for (int i = 0; i < REPEATS; ++i)
                overshoots.push_back(CheckedOvershoot(TimedWait(waiter, milliseconds)));
            char label[40];
            std::snprintf(label, sizeof label, "%s %2u ms", precise ? "precise" : "plain",
                          static_cast<unsigned>(milliseconds));
            PrintOvershoots(label, overshoots);
        }
        if (precise)
            waiter.EndPreciseWaits();
    }
}

void TestSleepAndSpin()
{
    std::printf("sleep and spin (forced):\n");
    PreciseWaiter waiter(PreciseWaiter::TimerUse::Never);
    CHECK(!waiter.HasHighResolutionTimer());
    CHECK(waiter.NextPreciseWay() == PreciseWaiter::Way::SleepAndSpin);
    TestTable(waiter);
}

void TestTimer()
{
    PreciseWaiter waiter;
    if (!waiter.HasHighResolutionTimer()) {
        // Before Windows 10 1803 the system refuses the timer; the waiter
        // then sleeps and spins, which the forced case checks.
        std::printf("high-resolution timer: refused by this system, so not checked\n");
        return;
    }
    std::printf("high-resolution timer (offered by this system):\n");
    // Precise waits try the timer first, then sleeps, before comparing them.
    CHECK(waiter.NextPreciseWay() == PreciseWaiter::Way::Timer);
    waiter.BeginPreciseWaits();
    for (int i = 0; i < 8; ++i)
        CheckedOvershoot(TimedWait(waiter, 1));
    CHECK(waiter.NextPreciseWay() == PreciseWaiter::Way::Sleeps);
    waiter.EndPreciseWaits();
    TestTable(waiter);
    std::printf("  precise waits here now take: %s\n", WayName(waiter.NextPreciseWay()));
}

// The window thread queries the version while the worker may be waiting:
// waits from two threads at once on one waiter still last as long as asked,
// and none is left waiting for a wake-up the other took.
void TestTwoThreads(PreciseWaiter::TimerUse timerUse)
{
    PreciseWaiter waiter(timerUse);
    waiter.BeginPreciseWaits();
    std::vector<Measured> first;
    std::vector<Measured> second;
    std::thread other([&] {
        for (int i = 0; i < 40; ++i)
            second.push_back(TimedWait(waiter, i % 2 == 0 ? 5 : 2));
    });
    for (int i = 0; i < 40; ++i)
        first.push_back(TimedWait(waiter, i % 2 == 0 ? 3 : 1));
    other.join();
    waiter.EndPreciseWaits();
    std::printf("two threads on one waiter (%s):\n", waiter.HasHighResolutionTimer() ? "timer" : "sleep and spin");
    for (const auto &[label, waits] :
         {std::make_pair("thread 1, 3 and 1 ms", &first), std::make_pair("thread 2, 5 and 2 ms", &second)}) {
        std::vector<double> overshoots;
        for (const Measured &wait : *waits)
            overshoots.push_back(CheckedOvershoot(wait));
        PrintOvershoots(label, overshoots);
    }
}

} // namespace

int main()
{
    TestSleepAndSpin();
    TestTimer();
    TestTwoThreads(PreciseWaiter::TimerUse::IfAvailable);
    TestTwoThreads(PreciseWaiter::TimerUse::Never);
    return CheckResult("precise_waiter_test");
}
