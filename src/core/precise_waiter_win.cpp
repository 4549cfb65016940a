#include "precise_waiter_win.h"

#include <windows.h>
#include <timeapi.h>

namespace {

long long Now()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

} // namespace

PreciseWaiter::PreciseWaiter()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    ticksPerSecond_ = frequency.QuadPart;
}

PreciseWaiter::~PreciseWaiter()
{
    while (preciseDepth_ > 0)
        EndPreciseWaits();
}

void PreciseWaiter::BeginPreciseWaits()
{
    // A 1 ms system clock makes Sleep(n) last n to n + 1 ms instead of up to
    // n + 15.6; it costs power, so it is raised for the transfer only.
    timeBeginPeriod(1);
    ++preciseDepth_;
}

void PreciseWaiter::EndPreciseWaits()
{
    if (preciseDepth_ <= 0)
        return;
    --preciseDepth_;
    timeEndPeriod(1);
}

void PreciseWaiter::Wait(uint32_t milliseconds)
{
    // Deadline on the performance counter, rounded up, so the wait is never
    // shorter than asked whatever the sleeps below do.
    const long long start = Now();
    const long long deadline = start + (static_cast<long long>(milliseconds) * ticksPerSecond_ + 999) / 1000;
    for (;;) {
        const long long now = Now();
        if (now >= deadline)
            return;
        const long long remainingMicroseconds = (deadline - now) * 1000000 / ticksPerSecond_;
        // Sleep in bulk while a sleep's lateness cannot matter, then in 1 ms
        // steps, and spin the last 1.5 ms against the counter. Yielding the
        // thread there instead (SwitchToThread) hands the core to any busy
        // process for a whole time slice, several milliseconds late.
        if (remainingMicroseconds > 3000)
            Sleep(static_cast<DWORD>((remainingMicroseconds - 2000) / 1000));
        else if (remainingMicroseconds > 1500)
            Sleep(1);
        else
            YieldProcessor();
    }
}
