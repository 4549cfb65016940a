// How the core waits: real sleeps on Windows, a recorder in tests, so that
// every pause can be checked without sleeping.
#pragma once

#include <cstdint>

class Waiter {
public:
    virtual ~Waiter() = default;
    // Block the calling thread for at least `milliseconds`, never less: the
    // device relies on the pacing of the transfer.
    virtual void Wait(uint32_t milliseconds) = 0;
    // Bracket the transfer's short waits (5 and 15 ms), so that an
    // implementation can raise the system timer's resolution for them only.
    virtual void BeginPreciseWaits() {}
    virtual void EndPreciseWaits() {}
};

// Holds precise waits for the lifetime of a scope.
class PreciseWaitScope {
public:
    explicit PreciseWaitScope(Waiter &waiter) : waiter_(waiter) { waiter_.BeginPreciseWaits(); }
    ~PreciseWaitScope() { waiter_.EndPreciseWaits(); }
    PreciseWaitScope(const PreciseWaitScope &) = delete;
    PreciseWaitScope &operator=(const PreciseWaitScope &) = delete;

private:
    Waiter &waiter_;
};
