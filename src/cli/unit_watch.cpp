/*
 * Keeps one snapshot of a unit that callbacks update and callers read or wait on. Every callback
 * goes through Change, which edits the snapshot under mutex_ and then wakes the waiters.
 */
#include "unit_watch.h"

UnitSeen UnitWatch::Seen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

bool UnitWatch::WaitFor(const std::function<bool(const UnitSeen &)> &done, double seconds,
                        const std::function<bool()> &giveUp, const std::function<void()> &tick)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // done runs with mutex_ held, so it must not call Seen or a callback of this class.
            // The 50 ms limit gives tick and giveUp, which run unlocked, their turn even when
            // nothing changes.
            changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return done(seen_); });
            if (done(seen_))
                return true;
        }
        if (tick)
            tick();
        if ((giveUp && giveUp()) || std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

void UnitWatch::Change(const std::function<void(UnitSeen &)> &change)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change(seen_);
    }
    changed_.notify_all();
}

void UnitWatch::OnUnitPresence(bool complete)
{
    Change([complete](UnitSeen &seen) {
        seen.complete = complete;
        ++(complete ? seen.arrivals : seen.departures);
    });
}

void UnitWatch::OnUnitReady()
{
    Change([](UnitSeen &seen) { seen.ready = true; });
}

void UnitWatch::OnVersionRead(const std::optional<VersionNumbers> &version)
{
    Change([&version](UnitSeen &seen) {
        // An empty version clears the last one but leaves answered and answers standing.
        seen.version = version;
        if (version) {
            seen.answered = true;
            ++seen.answers;
            seen.firmwareMissing = false;
        }
    });
}

void UnitWatch::OnFirmwareMissing()
{
    Change([](UnitSeen &seen) { seen.firmwareMissing = true; });
}

void UnitWatch::OnPhase(UpdatePhase phase)
{
    Change([phase](UnitSeen &seen) {
        seen.phase = phase;
        // Packets counted before the restart must not pass for progress after it.
        if (phase == UpdatePhase::Restarting)
            seen.packet = 0;
    });
}

void UnitWatch::OnProgress(size_t packet, size_t packets)
{
    Change([packet, packets](UnitSeen &seen) {
        seen.packet = packet;
        seen.packets = packets;
    });
}

void UnitWatch::OnOutcome(const UpdateOutcome &outcome)
{
    Change([&outcome](UnitSeen &seen) {
        seen.outcome = outcome;
        // A higher departures count later shows that the unit left after its outcome: 2 here, then
        // 3.
        seen.departuresAtOutcome = seen.departures;
    });
}
