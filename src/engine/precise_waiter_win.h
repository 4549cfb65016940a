// The Windows waiter: waits that are never shorter than asked and, between
// BeginPreciseWaits and EndPreciseWaits, close to it without keeping a core
// busy. With the default system clock a Sleep(5) lasts 15.6 ms; the device's
// pacing needs 5 and 15.
//
// Where the system has a high-resolution waitable timer (Windows 10 1803 and
// later) a wait sleeps on it; a precise wait sleeps on it or in whole
// milliseconds, whichever has lately woken less late (see WayChooser in the
// .cpp), and finishes at most its last 150 us by spinning. Without the timer
// a wait sleeps most of the way and spins its last 1.5 ms against the
// performance counter, which costs a good part of a core during the transfer
// but keeps its pacing.
//
// The header stays free of <windows.h>: the window code that holds a waiter
// includes the XML reader, whose names some Windows headers also define.
#pragma once

#include "waiter.h"

#include <atomic>
#include <memory>

class PreciseWaiter final : public Waiter {
public:
    enum class TimerUse {
        IfAvailable, // the high-resolution timer where the system offers one
        Never,       // always sleep and spin, as where it offers none (tests check that way anywhere)
    };
    // The ways a precise wait is made: on the high-resolution timer; in
    // whole-millisecond sleeps with at most a short final spin; sleeping most
    // of the way and spinning the last 1.5 ms (without a timer).
    enum class Way { Timer, Sleeps, SleepAndSpin };

    explicit PreciseWaiter(TimerUse timerUse = TimerUse::IfAvailable);
    // Ends a raised timer resolution that was left on.
    ~PreciseWaiter() override;
    PreciseWaiter(const PreciseWaiter &) = delete;
    PreciseWaiter &operator=(const PreciseWaiter &) = delete;

    // Safe from several threads at once: the update worker waits, and so
    // does the window thread when it queries the version.
    void Wait(uint32_t milliseconds) override;
    void BeginPreciseWaits() override;
    void EndPreciseWaits() override;

    bool HasHighResolutionTimer() const { return timer_ != nullptr; }
    // For reports: the way the next precise wait takes.
    Way NextPreciseWay() const;

private:
    // The timer, the lock that gives it to one waiting thread at a time, and
    // what the precise waits have learnt about it; none without a timer.
    struct SharedTimer;
    // winmm.dll and its calls that raise the system clock's resolution; the
    // calls are null where it cannot be loaded, and the clock stays as it is.
    struct ClockResolution;

    long long ticksPerSecond_;
    std::unique_ptr<SharedTimer> timer_;
    std::unique_ptr<ClockResolution> clockResolution_;
    std::atomic<int> preciseDepth_{0};
};
