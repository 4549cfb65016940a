// One unit through the update engine, as the command line drives it: find
// out its mode and version, or update it and give the verdict. Each call
// hosts a fresh engine on a thread of its own (EngineThread) for the unit it
// chooses, and closes the link at its end. Portable.
#pragma once

#include "cli_console.h"
#include "cli_interrupt.h"
#include "cli_output.h"
#include "engine_thread.h"
#include "firmware_check.h"
#include "hid_unit_choice.h"
#include "unit_watch.h"

#include <string>
#include <vector>

struct UnitLook {
    bool present = false; // false: `reason` says why
    UnitMode mode = UnitMode::Application;
    UnitVersion version;
    std::string reason;
};

// What every unit of a run is updated with.
struct UpdatePlan {
    const CheckedFirmwareImage *file = nullptr; // read and checked once for the whole run
    std::u16string firmwarePath;
    size_t fileBytes = 0;
    std::string sha256;
    int retries = 3;
    UnitVersion expected;
    bool reinstall = false;
};

class UnitDriver {
public:
    UnitDriver(const HidDeviceApi &api, const HidUnitChoiceApi &choice, Waiter &waiter, DebugSink &debug,
               CliConsole &console, InterruptRule &interrupt);

    // Mode and version without restarting the unit: a unit that answers the
    // version query runs its application, one that does not waits in update
    // mode for its firmware. `serial` empty: the unit the library presents.
    UnitLook Look(const std::u16string &serial);
    // The whole update of one unit, from the link's opening to its verdict:
    // ok once the transfer was confirmed and the unit came back from command
    // 3 in its application and answered its version (the expected one, when
    // the plan names it), within 60 s.
    UnitResult Update(const std::u16string &serial, const UpdatePlan &plan);

private:
    // Chooses the unit (when the library can) before the link opens.
    void Choose(const std::u16string &serial);
    // Opens the link, retrying while the unit restarts, then waits until it
    // is back from the command 3 of the opening. Empty when it is ready, else
    // the result that ends its turn.
    bool OpenWhenReady(EngineThread &host, UnitWatch &watch, UnitResult &result);
    // Asks the version once and waits a moment for a late answer.
    void AskVersion(EngineThread &host, UnitWatch &watch);
    void ShowProgress(const std::u16string &serial, const UnitSeen &seen, double elapsed);
    // The verdict after a finished transfer: back from its restart, and the
    // version it answers then.
    void JudgeReturn(EngineThread &host, UnitWatch &watch, const UpdatePlan &plan, UnitResult &result);
    bool Interrupted() const { return interrupt_.Interrupted(); }

    const HidDeviceApi &api_;
    const HidUnitChoiceApi &choice_;
    Waiter &waiter_;
    DebugSink &debug_;
    CliConsole &console_;
    InterruptRule &interrupt_;
    std::string shownPhase_;
    int shownPercent_ = -1;
    double sendingStarted_ = -1;
};

// The units the library lists, or none when it cannot list.
std::vector<HidUnitInfo> ListUnits(const HidUnitChoiceApi &choice);
// The serial of a listed unit, whole up to its room.
std::u16string SerialOf(const HidUnitInfo &unit);
// Whether a listed unit is a Q7N0 (the library lists every unit of the vendor).
inline bool IsQ7N0(const HidUnitInfo &unit)
{
    return unit.vendorId == Q7N0_VENDOR_ID && unit.productId == Q7N0_PRODUCT_ID;
}
