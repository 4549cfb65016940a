#include "library_checks_win.h"

#include <windows.h>

#include <algorithm>
#include <map>

#include "device_commands.h"
#include "hid_direct_win.h"
#include "progress_note_win.h"
#include "wine_check.h"

// The updater's version query: ordinal 5, then ordinal 6 a little later;
// "%d%d" of the reply's bytes 1 and 2, empty when byte 1 is still 0x80.
std::string QueryVersion(const HidDeviceApi &api, uint32_t commandId)
{
    Report buffer = MakeCommandReport(COMMAND_VERSION_QUERY);
    if (api.writeReport(commandId, buffer.data(), REPORT_LENGTH, 0) == 0)
        return "(write failed)";
    Sleep(20);
    api.readReport(commandId, buffer.data(), REPORT_LENGTH, 0);
    if (buffer[1] == COMMAND_VERSION_QUERY)
        return {};
    return std::to_string(buffer[1]) + std::to_string(buffer[2]);
}

// A reply can miss the library's wait on a machine busy with other work, as
// it can for the updater, which asks again: so does the probe, three times.
std::string QueryVersionPatiently(const HidDeviceApi &api, uint32_t commandId)
{
    std::string version;
    for (int attempt = 0; attempt < 3 && version.empty(); ++attempt)
        version = QueryVersion(api, commandId);
    return version;
}

uint32_t IdOf(const std::vector<ReceivedNotification> &received, std::size_t from, uint32_t state, uint16_t usage)
{
    for (std::size_t index = from; index < received.size(); ++index) {
        if (received[index].copy.state == state && received[index].copy.usage == usage)
            return received[index].copy.dwDeviceID;
    }
    return 0;
}

std::size_t CountFrom(const std::vector<ReceivedNotification> &received, std::size_t from, uint32_t state)
{
    return static_cast<std::size_t>(std::count_if(received.begin() + static_cast<std::ptrdiff_t>(from), received.end(),
                                                  [state](const ReceivedNotification &n) { return n.copy.state == state; }));
}

void PrintNotifications(const std::vector<ReceivedNotification> &received, std::size_t from)
{
    for (std::size_t index = from; index < received.size(); ++index)
        Note("  notification %s id=%u usage=%04x page=%04x", received[index].copy.state == 1 ? "arrival" : "removal",
             received[index].copy.dwDeviceID, received[index].copy.usage, received[index].copy.usagePage);
}

// A re-enumeration as the library reports it: both removals, then both
// arrivals, with new ids. Returns the new ids.
CollectionIds ExpectReenumeration(NotificationWindow &window, std::size_t from, CollectionIds old)
{
    const auto &received = window.Received();
    const bool complete =
        window.PumpUntil([&] { return CountFrom(received, from, 0) >= 2 && CountFrom(received, from, 1) >= 2; }, 30000);
    PrintNotifications(received, from);
    CHECK(complete);
    CHECK(IdOf(received, from, 0, COMMAND_USAGE) == old.command);
    CHECK(IdOf(received, from, 0, DATA_USAGE) == old.data);
    const CollectionIds now{IdOf(received, from, 1, COMMAND_USAGE), IdOf(received, from, 1, DATA_USAGE)};
    CHECK(now.command != 0 && now.command != old.command && now.command != old.data);
    CHECK(now.data != 0 && now.data != old.command && now.data != old.data && now.data != now.command);
    // Nothing arrives before everything has left: the device restarts as a whole.
    std::size_t lastRemoval = 0, firstArrival = received.size();
    for (std::size_t index = from; index < received.size(); ++index) {
        if (received[index].copy.state == 0)
            lastRemoval = index;
        else
            firstArrival = std::min(firstArrival, index);
    }
    CHECK(lastRemoval < firstArrival);
    return now;
}

// After a re-enumeration the library knows the old ids no more: a report to
// one of them goes nowhere, not to a stale handle.
void CheckOldIdsRefused(const HidDeviceApi &api, CollectionIds old)
{
    const Report query = MakeCommandReport(COMMAND_VERSION_QUERY);
    const Report packet{};
    CHECK(api.writeReport(old.command, query.data(), REPORT_LENGTH, 0) == 0);
    CHECK(api.writeData(old.data, packet.data(), REPORT_LENGTH, 0) == 0);
}

// How the probe's own handle (below) is named in the library's debug lines,
// apart from the lines of the library's handle to the same collection.
namespace {
const char HELD_NAME[] = "the probe's command collection";
} // namespace

// The library's own collection code (hidlib_win) on a handle of the probe's
// to the command collection, to show what happens to a handle held across a
// restart; null when there is no command collection.
std::unique_ptr<HidCollection> HoldCommandCollection()
{
    const std::vector<DirectCollection> present = FindCollections(Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID);
    const auto command = std::find_if(present.begin(), present.end(),
                                      [](const DirectCollection &c) { return c.usage == COMMAND_USAGE; });
    if (command == present.end())
        return nullptr;
    FailureLog openFailures;
    return HidCollection::Open(
        command->path, HELD_NAME, [](const uint8_t *, std::size_t) {}, openFailures);
}

// A handle held across a re-enumeration: its pending read fails, and its
// reader ends with one debug line that says why; a write on it fails and
// says why, once however often it is tried; the failures say the device is
// gone, and closing the handle does not wait for anything.
void CheckHandleHeldAcross(std::unique_ptr<HidCollection> held, NotificationWindow &window, const DebugCapture &capture)
{
    const std::string readFailed = "HidDevice: ReadFile from " + std::string(HELD_NAME) + " failed: (";
    const std::string writeFailed = "HidDevice: WriteFile to " + std::string(HELD_NAME) + " failed: (";
    const bool readEnded = window.PumpUntil([&] { return capture.Count(readFailed) > 0; }, 10000);
    const Report query = MakeCommandReport(COMMAND_VERSION_QUERY);
    const bool firstWrite = held->WriteOutputReport(query.data(), REPORT_LENGTH);
    const bool secondWrite = held->WriteOutputReport(query.data(), REPORT_LENGTH);
    CHECK(readEnded && capture.Count(readFailed) == 1);
    CHECK(!firstWrite && !secondWrite);
    CHECK(capture.Count(writeFailed) == 1);
    CHECK(held->DeviceGone());
    held.reset();
}

// Every debug line of the library's code, the DLL's and the probe's own
// handle's; the DLL's reader of each removed command collection says at most
// once that its read failed.
void CheckLibraryDebugLines(const DebugCapture &capture, const std::vector<ReceivedNotification> &received)
{
    for (const std::string &line : capture.LinesStartingWith("HidDevice: "))
        Note("  debug line: %s", line.c_str());
    const auto removals = std::count_if(received.begin(), received.end(), [](const ReceivedNotification &n) {
        return n.copy.state == 0 && n.copy.usage == COMMAND_USAGE;
    });
    const auto readFailures = capture.Count("HidDevice: ReadFile from the command collection failed: (");
    CHECK(readFailures <= static_cast<std::size_t>(removals));
}

// ---------------------------------------------------------------- a second unit

// A second Q7N0, plugged in by the probe (which owns it through its control
// handle) while the library presents the first: the library announces none of
// its collections. Nothing answers the second unit, so whatever the host
// writes to it would wait in its queue in the driver.
bool PlugInSecondUnit(ControlDevice &control, const std::wstring &serial, NotificationWindow &window)
{
    if (!CHECK(control.Open())) {
        std::printf("  %s\n", control.Error().c_str());
        return false;
    }
    const std::size_t before = window.Received().size();
    CHECK(control.SetUnit(1, true, 0, 0, serial).has_value());
    std::vector<DirectCollection> found;
    const bool four = window.PumpUntil(
        [&] {
            found = FindCollections(Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID);
            return found.size() == 4;
        },
        30000);
    // Long enough for the library's scan after the arrivals.
    window.Pump(1500);
    // The library groups each unit's two collections by the device node above
    // them where the system tells it (Wine 8 may not: then by serial number).
    std::map<std::wstring, std::vector<std::wstring>> unitsBySerial;
    for (const DirectCollection &collection : found) {
        Note("  %ls serial=\"%ls\" unit=\"%ls\"", collection.path.c_str(), collection.serial.c_str(),
             collection.unit.c_str());
        unitsBySerial[collection.serial].push_back(collection.unit);
    }
    CHECK(four && unitsBySerial.size() == 2);
    for (const auto &[unitSerial, units] : unitsBySerial)
        CHECK(units.size() == 2 && units[0] == units[1]);
    const std::wstring &firstUnit = unitsBySerial.begin()->second.front();
    CHECK(firstUnit.empty() || firstUnit != unitsBySerial.rbegin()->second.front());
    Note("second unit plugged in: %u collections, %u notifications from the library",
         static_cast<unsigned>(found.size()), static_cast<unsigned>(window.Received().size() - before));
    return CHECK(window.Received().size() == before);
}

// Nothing the library wrote went to the second unit; pulled out, it goes
// without a notification, since the library never presented it.
void CheckSecondUnitUntouched(ControlDevice &control, NotificationWindow &window)
{
    const auto state = control.State();
    if (!CHECK(state.has_value()))
        return;
    const Q7N0V_UNIT_STATE &second = state->units[1];
    Note("second unit: %u reports queued for it, %u refused", second.queuedOutput, second.droppedOutput);
    CHECK(second.attached && second.queuedOutput == 0 && second.droppedOutput == 0);
    const std::size_t before = window.Received().size();
    CHECK(control.SetUnit(1, false).has_value());
    window.PumpUntil([] { return FindCollections(Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID).size() == 2; }, 30000);
    window.Pump(1000);
    Note("second unit pulled out: %u notifications from the library",
         static_cast<unsigned>(window.Received().size() - before));
    CHECK(window.Received().size() == before);
}
