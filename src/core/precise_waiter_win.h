// The Windows waiter: waits that are never shorter than asked and, between
// BeginPreciseWaits and EndPreciseWaits, within about a millisecond of it.
// With the default system clock a Sleep(5) lasts 15.6 ms; the device's
// pacing needs 5 and 15.
#pragma once

#include "waiter.h"

#include <atomic>

class PreciseWaiter final : public Waiter {
public:
    PreciseWaiter();
    // Ends a raised timer resolution that was left on.
    ~PreciseWaiter() override;
    void Wait(uint32_t milliseconds) override;
    void BeginPreciseWaits() override;
    void EndPreciseWaits() override;

private:
    long long ticksPerSecond_;
    std::atomic<int> preciseDepth_{0};
};
