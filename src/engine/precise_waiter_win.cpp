#include "precise_waiter_win.h"

#include "scoped_handles_win.h"
#include "system_library_win.h"

#include <windows.h>
#include <timeapi.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <new>
#include <utility>

// Older mingw-w64 headers lack the flag (Windows 10 1803 and later); systems
// before it refuse it with ERROR_INVALID_PARAMETER.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

// The rest a wait finishes by spinning instead of waiting again: long enough
// to cover a timer that wakes a little early, short enough to cost at most a
// few percent of a core at one wait every 5 ms.
constexpr long long FINAL_SPIN_MICROSECONDS = 150;
// The precise waits each way makes first, so that both have a figure before
// they are compared, and how often the way that lost is tried again, so that
// its figure follows a machine whose load changes.
constexpr unsigned TRIALS_PER_WAY = 8;
constexpr unsigned RETRY_EVERY = 64;
// How many of a way's latest waits its figure, their median lateness, is
// taken over. A median, not a mean: a wait that the scheduler held up for
// milliseconds says nothing about the way it was made, and would decide the
// choice alone.
constexpr size_t LATEST_WAITS = 15;

HANDLE CreateHighResolutionTimer()
{
    return CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
}

// `ticks` of a counter running at `perSecond`, in units of `unitsPerSecond`;
// split so that no product overflows for any 32-bit wait.
long long ConvertRoundingUp(long long ticks, long long perSecond, long long unitsPerSecond)
{
    return ticks / perSecond * unitsPerSecond + (ticks % perSecond * unitsPerSecond + perSecond - 1) / perSecond;
}

long long ConvertRoundingDown(long long ticks, long long perSecond, long long unitsPerSecond)
{
    return ticks / perSecond * unitsPerSecond + ticks % perSecond * unitsPerSecond / perSecond;
}

// A Sleep of `milliseconds`, never INFINITE: a longer rest is slept in pieces.
void SleepFor(long long milliseconds)
{
    constexpr long long LONGEST = 0x7FFFFFFF;
    Sleep(static_cast<DWORD>(milliseconds < LONGEST ? milliseconds : LONGEST));
}

// The performance counter and the ways of waiting for one of its values.
class Counter {
public:
    explicit Counter(long long perSecond)
        : perSecond_(perSecond), finalSpinTicks_(ConvertRoundingUp(FINAL_SPIN_MICROSECONDS, 1000000, perSecond))
    {}

    long long Now() const
    {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        return counter.QuadPart;
    }

    // Rounded up, so that a wait to Now() + Ticks(n) is never shorter than n.
    long long Ticks(uint32_t milliseconds) const { return ConvertRoundingUp(milliseconds, 1000, perSecond_); }

    void SpinUntil(long long deadline) const
    {
        while (Now() < deadline)
            YieldProcessor();
    }

    // Spins the last stretch before the deadline and hands each longer rest
    // (in ticks) to `wait`, which returns false when it has ended the wait
    // itself.
    template <typename Wait> void WaitInSteps(long long deadline, Wait wait) const
    {
        for (;;) {
            const long long remaining = deadline - Now();
            if (remaining <= 0)
                return;
            if (remaining <= finalSpinTicks_) {
                SpinUntil(deadline);
                return;
            }
            if (!wait(remaining))
                return;
        }
    }

    void WaitOnTimer(HANDLE timer, long long deadline) const
    {
        // The whole rest, not less: a timer that wakes on time ends the wait
        // with no spin at all; one that wakes early is armed again or, for a
        // short rest, finished by spinning.
        WaitInSteps(deadline, [&](long long remaining) {
            LARGE_INTEGER due;
            due.QuadPart = -ConvertRoundingUp(remaining, perSecond_, 10000000);
            if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
                WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
                return true;
            SleepThenSpin(deadline);
            return false;
        });
    }

    void SleepWholeMilliseconds(long long deadline) const
    {
        // Sleep(n) wakes no earlier than n, so a sleep that ends at the
        // deadline or past it ends the wait with no spin; only a rest shorter
        // than the final spin is spun, where a sleep of 1 ms would overshoot
        // more.
        WaitInSteps(deadline, [&](long long remaining) {
            SleepFor(ConvertRoundingUp(remaining - finalSpinTicks_, perSecond_, 1000));
            return true;
        });
    }

    void SleepThenSpin(long long deadline) const
    {
        for (;;) {
            const long long now = Now();
            if (now >= deadline)
                return;
            const long long remainingMicroseconds = ConvertRoundingDown(deadline - now, perSecond_, 1000000);
            // Sleep in bulk while a sleep's lateness cannot matter, then in 1 ms
            // steps, and spin the last 1.5 ms against the counter. Yielding the
            // thread there instead (SwitchToThread) hands the core to any busy
            // process for a whole time slice, several milliseconds late.
            if (remainingMicroseconds > 3000)
                SleepFor((remainingMicroseconds - 2000) / 1000);
            else if (remainingMicroseconds > 1500)
                Sleep(1);
            else
                YieldProcessor();
        }
    }

private:
    long long perSecond_;
    long long finalSpinTicks_;
};

using Way = PreciseWaiter::Way;

// Keeps, for precise waits, how late each of two ways of waiting has woken
// lately, and picks the one that wakes less late. The timer is the better way
// where the system keeps it in hardware (Windows, where even with a 1 ms clock
// a Sleep wakes up to a whole tick late); sleeps are where a timer passes
// through a slower service than a sleep does (under Wine, whose server keeps
// timers to whole milliseconds and adds a wake-up of its own). Either way a
// wait is never shorter than asked; only its lateness differs.
class WayChooser {
public:
    Way Next() const
    {
        if (timer_.Count() < TRIALS_PER_WAY)
            return Way::Timer;
        if (sleeps_.Count() < TRIALS_PER_WAY)
            return Way::Sleeps;
        const Way better = timer_.Median() <= sleeps_.Median() ? Way::Timer : Way::Sleeps;
        if (waits_ % RETRY_EVERY == RETRY_EVERY - 1)
            return better == Way::Timer ? Way::Sleeps : Way::Timer;
        return better;
    }

    void Record(Way way, long long lateTicks)
    {
        (way == Way::Timer ? timer_ : sleeps_).Add(lateTicks);
        ++waits_;
    }

private:
    // The lateness of a way's latest waits.
    class Lateness {
    public:
        unsigned Count() const { return count_; }

        void Add(long long lateTicks)
        {
            latest_[count_ % LATEST_WAITS] = lateTicks;
            ++count_;
        }

        long long Median() const
        {
            std::array<long long, LATEST_WAITS> sorted = latest_;
            const size_t size = count_ < LATEST_WAITS ? count_ : LATEST_WAITS;
            std::nth_element(sorted.begin(), sorted.begin() + size / 2, sorted.begin() + size);
            return sorted[size / 2];
        }

    private:
        std::array<long long, LATEST_WAITS> latest_{};
        unsigned count_ = 0;
    };

    Lateness timer_;
    Lateness sleeps_;
    unsigned waits_ = 0;
};

} // namespace

struct PreciseWaiter::SharedTimer {
    explicit SharedTimer(UniqueHandle timer) : handle(std::move(timer)) {}
    UniqueHandle handle;
    // Arming the timer again from a second thread would move the first
    // one's wake-up, so one thread at a time has it.
    std::mutex mutex;
    WayChooser chooser;
};

// winmm.dll is no known DLL: it comes from System32 alone (see
// system_library_win.h), not as an import of the program.
struct PreciseWaiter::ClockResolution {
    SystemLibrary winmm{L"winmm.dll"};
    decltype(&timeBeginPeriod) beginPeriod = winmm.Entry<decltype(&timeBeginPeriod)>("timeBeginPeriod");
    decltype(&timeEndPeriod) endPeriod = winmm.Entry<decltype(&timeEndPeriod)>("timeEndPeriod");
    bool Available() const { return beginPeriod != nullptr && endPeriod != nullptr; }
};

PreciseWaiter::PreciseWaiter(TimerUse timerUse) : clockResolution_(std::make_unique<ClockResolution>())
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    ticksPerSecond_ = frequency.QuadPart;
    // None where the system refuses the flag: then every wait sleeps and spins.
    UniqueHandle timer(timerUse == TimerUse::IfAvailable ? CreateHighResolutionTimer() : nullptr);
    if (timer.Valid())
        timer_.reset(new (std::nothrow) SharedTimer(std::move(timer)));
}

PreciseWaiter::~PreciseWaiter()
{
    while (preciseDepth_ > 0)
        EndPreciseWaits();
}

void PreciseWaiter::BeginPreciseWaits()
{
    // A 1 ms system clock makes Sleep(n) last n to n + 1 ms instead of up to
    // n + 15.6; it costs power, so it is raised for the transfer only. The
    // high-resolution timer does not need it, but the sleeps do.
    if (clockResolution_->Available())
        clockResolution_->beginPeriod(1);
    ++preciseDepth_;
}

void PreciseWaiter::EndPreciseWaits()
{
    int depth = preciseDepth_.load();
    do {
        if (depth <= 0)
            return;
    } while (!preciseDepth_.compare_exchange_weak(depth, depth - 1));
    if (clockResolution_->Available())
        clockResolution_->endPeriod(1);
}

PreciseWaiter::Way PreciseWaiter::NextPreciseWay() const
{
    if (!timer_)
        return Way::SleepAndSpin;
    std::lock_guard<std::mutex> lock(timer_->mutex);
    return timer_->chooser.Next();
}

void PreciseWaiter::Wait(uint32_t milliseconds)
{
    const Counter counter(ticksPerSecond_);
    // Deadline on the performance counter, so the wait is never shorter than
    // asked whatever the sleeps and timers below do.
    const long long deadline = counter.Now() + counter.Ticks(milliseconds);
    if (!timer_) {
        counter.SleepThenSpin(deadline);
        return;
    }
    std::unique_lock<std::mutex> lock(timer_->mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Another thread waits on the shared timer: this rare wait gets a
        // timer of its own.
        const UniqueHandle ownTimer(CreateHighResolutionTimer());
        if (ownTimer.Valid())
            counter.WaitOnTimer(ownTimer.Get(), deadline);
        else
            counter.SleepThenSpin(deadline);
        return;
    }
    if (preciseDepth_ <= 0) {
        counter.WaitOnTimer(timer_->handle.Get(), deadline);
        return;
    }
    const Way way = timer_->chooser.Next();
    if (way == Way::Timer)
        counter.WaitOnTimer(timer_->handle.Get(), deadline);
    else
        counter.SleepWholeMilliseconds(deadline);
    timer_->chooser.Record(way, counter.Now() - deadline);
}
