// What the command line hears of one unit's engine: its events, kept so
// that the unit driver can wait for a moment (the unit complete, back from
// command 3, an update's outcome) instead of looking at the engine's texts or
// flags. Any thread may report; the driver waits on its own thread.
#pragma once

#include "engine_events.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

struct UnitSeen {
    bool complete = false;     // both collections are listed
    uint64_t arrivals = 0;     // times the unit became complete
    uint64_t departures = 0;   // times it stopped being complete
    bool ready = false;        // back after the command 3 of the link's opening
    bool answered = false;     // some version query was answered
    uint64_t answers = 0;      // version answers so far
    std::optional<VersionNumbers> version; // the last answer; none after an unanswered query
    bool firmwareMissing = false;
    std::optional<UpdatePhase> phase;
    size_t packet = 0;
    size_t packets = 0;
    std::optional<UpdateOutcome> outcome;
    uint64_t departuresAtOutcome = 0; // departures when the outcome came
};

class UnitWatch final : public EngineEvents {
public:
    UnitSeen Seen() const;
    // Waits until `done` holds for what was seen (true), `seconds` have
    // passed or `give up` holds (false). `tick` runs about every 50 ms
    // meanwhile, outside the lock.
    bool WaitFor(const std::function<bool(const UnitSeen &)> &done, double seconds,
                 const std::function<bool()> &giveUp, const std::function<void()> &tick = {});

    // EngineEvents
    void OnUnitPresence(bool complete) override;
    void OnUnitReady() override;
    void OnVersionRead(const std::optional<VersionNumbers> &version) override;
    void OnFirmwareMissing() override;
    void OnPhase(UpdatePhase phase) override;
    void OnProgress(size_t packet, size_t packets) override;
    void OnOutcome(const UpdateOutcome &outcome) override;

private:
    void Change(const std::function<void(UnitSeen &)> &change);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    UnitSeen seen_;
};
