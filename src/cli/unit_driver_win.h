// One unit through the update engine, as the command line drives it: find
// out its mode and version, or update it. Each call hosts a fresh engine
// (EngineHost) for the unit it chooses, and closes the link at its end.
#pragma once

#include "cli_console_win.h"
#include "cli_output.h"
#include "engine_host_win.h"
#include "hid_unit_choice.h"

#include <atomic>
#include <string>
#include <vector>

struct UnitLook {
    bool present = false; // false: `reason` says why
    UnitMode mode = UnitMode::Application;
    VersionText version;
    std::string reason;
};

struct UnitUpdate {
    bool ok = false;
    bool interrupted = false; // Ctrl+C before anything was sent
    VersionText before;
    VersionText after;
    int restarts = 0;
    double seconds = 0;
    std::string reason; // why it failed
};

class UnitDriver final : private EngineHostEvents {
public:
    UnitDriver(const HidDeviceApi &api, const HidUnitChoiceApi &choice, Waiter &waiter, DebugSink &debug,
               CliConsole &console);

    // Mode and version without restarting the unit: a unit that answers the
    // version query runs its application, one that does not waits in update
    // mode for its firmware. `serial` empty: the unit the library presents.
    UnitLook Look(const std::u16string &serial);
    // The whole update of one unit, from the link's opening to its return
    // after command 3. `packets`: the transfer's packet count, for progress.
    UnitUpdate Update(const std::u16string &serial, const std::u16string &firmwarePath, size_t packets, int retries);

private:
    void OnProgress(uintptr_t packetIndex) override { lastPacket_ = packetIndex; }
    void OnWarning(const std::u16string &) override {}
    // Chooses the unit (when the library can) before the link opens.
    void Choose(const std::u16string &serial);
    void ShowProgress(EngineHost &host, const std::string &serial, size_t packets, double elapsed);

    const HidDeviceApi &api_;
    const HidUnitChoiceApi &choice_;
    Waiter &waiter_;
    DebugSink &debug_;
    CliConsole &console_;
    std::atomic<uintptr_t> lastPacket_{0};
    std::string shownPhase_;
    int shownPercent_ = -1;
    double sendingStarted_ = -1;
    int restartsShown_ = 0;
};

// The units the library lists, or none when it cannot list.
std::vector<HidUnitInfo> ListUnits(const HidUnitChoiceApi &choice);
