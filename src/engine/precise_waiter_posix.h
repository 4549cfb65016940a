// The waiter outside Windows: each wait sleeps on the monotonic clock until
// an absolute deadline (clock_nanosleep with TIMER_ABSTIME), so that it never
// ends before its time, also when a signal interrupts the sleep, and a
// resumed sleep does not add up rounding. Linux wakes a sleeper within its
// timer slack (50 us for a normal thread), close enough for the transfer's 5
// and 15 ms without spinning: the precise waits need nothing of their own.
#pragma once

#include "waiter.h"

class PreciseWaiter final : public Waiter {
public:
    // Safe from several threads at once.
    void Wait(uint32_t milliseconds) override;
};
