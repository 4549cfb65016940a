// Proves the hardware HidDevice.dll against the virtual Q7N0 in Wine's real
// HID stack, with the device process running:
//   vdevice_probe <HidDevice.dll> <settings file> <serial>
// The device process must run with the same settings file (the probe reads
// the version, the log and the stored-image file from it) and the same
// serial. First the collections as any HID program sees them, a second unit
// plugged in and out, malformed control requests refused; then the library
// by ordinal, as the updater uses
// it: both collections announced, a second unit plugged in and not announced,
// the version query answered, enter-update re-enumerating with new ids and
// back to the same unit, a first transfer whose refused packets fail (the
// settings' refuse_packets), a second one stored byte for byte, the version
// read back, nothing written to the second unit, command 3 re-enumerating into the application, the old ids
// refused; and, with the library's own collection code on a handle of the
// probe's held across that restart, the reader ending and the writes failing
// with one debug line each that says why.
// Prints each check that failed, then "N passed, N failed"; exit code 1 when
// any failed.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "control_device_win.h"
#include "debug_capture_win.h"
#include "direct_checks_win.h"
#include "hid_collection_win.h"
#include "hid_direct_win.h"
#include "notification_window_win.h"
#include "probe_check.h"
#include "q7n0_model.h"
#include "sim_settings.h"

namespace {

std::wstring ToWindowsPath(std::wstring path)
{
    // CTest hands over Unix paths; Wine maps / to drive Z:.
    if (!path.empty() && path[0] == L'/')
        path = L"Z:" + path;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::string Narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

std::string ReadWholeFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string VersionText(const FirmwareVersion &version)
{
    return std::to_string(version.major) + std::to_string(version.minor);
}

// ---------------------------------------------------------------- the library by ordinal

// Loads the DLL by full path and resolves ordinals 2 to 8 by number, as the updater does.
class OrdinalLibrary {
public:
    ~OrdinalLibrary()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    bool Load(const std::wstring &path)
    {
        module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module_ == nullptr) {
            std::printf("LoadLibrary %ls: error %lu\n", path.c_str(), GetLastError());
            return false;
        }
        return Resolve(ORDINAL_START_WATCHING, api_.startWatching) &&
               Resolve(ORDINAL_STOP_WATCHING, api_.stopWatching) && Resolve(ORDINAL_WRITE_DATA, api_.writeData) &&
               Resolve(ORDINAL_WRITE_REPORT, api_.writeReport) && Resolve(ORDINAL_READ_REPORT, api_.readReport) &&
               Resolve(ORDINAL_SET_FILTER, api_.setFilter) &&
               Resolve(ORDINAL_SET_INPUT_CALLBACK, api_.setInputCallback);
    }
    const HidDeviceApi &Api() const { return api_; }

private:
    template <typename Function>
    bool Resolve(HidOrdinal ordinal, Function &target)
    {
        const FARPROC address = GetProcAddress(module_, MAKEINTRESOURCEA(ordinal));
        if (address == nullptr)
            std::printf("no ordinal %d\n", static_cast<int>(ordinal));
        target = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
        return address != nullptr;
    }

    HMODULE module_ = nullptr;
    HidDeviceApi api_{};
};

std::atomic<int> inputReports{0};
uint8_t lastInput[INPUT_REPORT_BYTES];

void HIDDEVICE_CALL OnInputReport(uintptr_t, const uint8_t *report, uintptr_t)
{
    std::copy(report, report + INPUT_REPORT_BYTES, lastInput);
    ++inputReports;
}

// The updater's version query: ordinal 5, then ordinal 6 a little later;
// "%d%d" of the reply's bytes 1 and 2, empty when byte 1 is still 0x80.
std::string QueryVersion(const HidDeviceApi &api, uint32_t commandId)
{
    uint8_t buffer[REPORT_LENGTH] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    if (api.writeReport(commandId, buffer, REPORT_LENGTH, 0) == 0)
        return "(write failed)";
    Sleep(20);
    api.readReport(commandId, buffer, REPORT_LENGTH, 0);
    if (buffer[1] == 0x80)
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
// arrivals, with new ids. Returns the new command and data ids.
std::pair<uint32_t, uint32_t> ExpectReenumeration(NotificationWindow &window, std::size_t from, uint32_t commandId,
                                                  uint32_t dataId)
{
    const auto &received = window.Received();
    const bool complete =
        window.PumpUntil([&] { return CountFrom(received, from, 0) >= 2 && CountFrom(received, from, 1) >= 2; }, 30000);
    PrintNotifications(received, from);
    CHECK(complete);
    CHECK(IdOf(received, from, 0, COMMAND_USAGE) == commandId);
    CHECK(IdOf(received, from, 0, DATA_USAGE) == dataId);
    const uint32_t newCommand = IdOf(received, from, 1, COMMAND_USAGE);
    const uint32_t newData = IdOf(received, from, 1, DATA_USAGE);
    CHECK(newCommand != 0 && newCommand != commandId && newCommand != dataId);
    CHECK(newData != 0 && newData != commandId && newData != dataId && newData != newCommand);
    // Nothing arrives before everything has left: the device restarts as a whole.
    std::size_t lastRemoval = 0, firstArrival = received.size();
    for (std::size_t index = from; index < received.size(); ++index) {
        if (received[index].copy.state == 0)
            lastRemoval = index;
        else
            firstArrival = std::min(firstArrival, index);
    }
    CHECK(lastRemoval < firstArrival);
    return {newCommand, newData};
}

// After a re-enumeration the library knows the old ids no more: a report to
// one of them goes nowhere, not to a stale handle.
void CheckOldIdsRefused(const HidDeviceApi &api, uint32_t commandId, uint32_t dataId)
{
    const uint8_t query[REPORT_LENGTH] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    const uint8_t packet[REPORT_LENGTH] = {};
    CHECK(api.writeReport(commandId, query, REPORT_LENGTH, 0) == 0);
    CHECK(api.writeData(dataId, packet, REPORT_LENGTH, 0) == 0);
}

// How the probe's own handle (below) is named in the library's debug lines,
// apart from the lines of the library's handle to the same collection.
const char HELD_NAME[] = "the probe's command collection";

// A handle held across a re-enumeration: its pending read fails, and its
// reader ends with one debug line that says why; a write on it fails and
// says why, once however often it is tried; the failures say the device is
// gone, and closing the handle does not wait for anything.
void CheckHandleHeldAcross(std::unique_ptr<HidCollection> held, NotificationWindow &window, const DebugCapture &capture)
{
    const std::string readFailed = "HidDevice: ReadFile from " + std::string(HELD_NAME) + " failed: (";
    const std::string writeFailed = "HidDevice: WriteFile to " + std::string(HELD_NAME) + " failed: (";
    const bool readEnded = window.PumpUntil([&] { return capture.Count(readFailed) > 0; }, 10000);
    const uint8_t query[REPORT_LENGTH] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    const bool firstWrite = held->WriteOutputReport(query, REPORT_LENGTH);
    const bool secondWrite = held->WriteOutputReport(query, REPORT_LENGTH);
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

// ---------------------------------------------------------------- the whole conversation

struct Expectations {
    FirmwareVersion version;
    std::filesystem::path logPath;
    std::filesystem::path imagePath;
    std::wstring serial;
    std::vector<uint32_t> refusedPackets; // of the first transfer
};

std::vector<uint8_t> MakeImage(std::size_t size, FirmwareVersion version)
{
    std::vector<uint8_t> image(size);
    for (std::size_t index = 0; index < size; ++index)
        image[index] = static_cast<uint8_t>(index * 13 + 1);
    image[IMAGE_VERSION_OFFSET] = version.major;
    image[IMAGE_VERSION_OFFSET + 1] = version.minor;
    return image;
}

// A header and the image's packets, as the updater sends them; the numbers
// of the packets whose write failed (ordinal 4 returned 0).
std::vector<uint32_t> SendTransfer(const HidDeviceApi &api, uint32_t commandId, uint32_t dataId,
                                   const std::vector<uint8_t> &image)
{
    const uint8_t header[REPORT_LENGTH] = {
        7, 0x32, static_cast<uint8_t>(image.size() >> 8), static_cast<uint8_t>(image.size() & 0xFF), 0, 0, 0, 0};
    CHECK(api.writeReport(commandId, header, REPORT_LENGTH, 0) != 0);
    // The updater pauses after the header; the device arms its refusals then.
    Sleep(500);
    std::vector<uint32_t> failed;
    const std::size_t packets = (image.size() + REPORT_LENGTH - 1) / REPORT_LENGTH;
    for (std::size_t packet = 0; packet < packets; ++packet) {
        uint8_t bytes[REPORT_LENGTH] = {};
        for (std::size_t index = 0; index < REPORT_LENGTH && packet * REPORT_LENGTH + index < image.size(); ++index)
            bytes[index] = image[packet * REPORT_LENGTH + index];
        if (api.writeData(dataId, bytes, REPORT_LENGTH, 0) == 0)
            failed.push_back(static_cast<uint32_t>(packet));
    }
    return failed;
}

void RunConversation(const std::wstring &dllPath, const Expectations &expected, const DebugCapture &capture)
{
    OrdinalLibrary library;
    if (!CHECK(library.Load(dllPath)))
        return;
    const HidDeviceApi &api = library.Api();
    NotificationWindow window;
    const auto &received = window.Received();

    // The updater's order: ordinals 3, 7, 8, then 2.
    const DeviceFilter filter = MakeQ7N0Filter();
    api.stopWatching(0);
    CHECK(api.setFilter(&filter, 0) != 0);
    CHECK(api.setInputCallback(OnInputReport, 0) != 0);
    const int32_t watching = api.startWatching(reinterpret_cast<uintptr_t>(window.Handle()), MSG_DEVICE_MONITOR, 0);
    Note("ordinal 2 returned %d", watching);
    if (!CHECK(watching != 0))
        return;
    CHECK(window.PumpUntil([&] { return received.size() >= 2; }, 10000));
    PrintNotifications(received, 0);
    uint32_t commandId = IdOf(received, 0, 1, COMMAND_USAGE);
    uint32_t dataId = IdOf(received, 0, 1, DATA_USAGE);
    if (!CHECK(commandId != 0 && dataId != 0))
        return;
    // Wine's device notifications start listening on a thread of their own:
    // let that settle before the device re-enumerates.
    window.Pump(500);
    ControlDevice control;
    const bool twoUnits = PlugInSecondUnit(control, expected.serial + L"-2", window);

    const std::string version = QueryVersionPatiently(api, commandId);
    Note("version query: \"%s\" (settings say %s)", version.c_str(), VersionText(expected.version).c_str());
    CHECK(version == VersionText(expected.version));
    CHECK(window.PumpUntil([] { return inputReports >= 1; }, 5000));
    CHECK(lastInput[0] == 7 && lastInput[1] == expected.version.major && lastInput[2] == expected.version.minor);

    const uint8_t enterUpdate[REPORT_LENGTH] = {7, 0x30, 0, 0, 0, 0, 0, 0};
    std::size_t from = received.size();
    CHECK(api.writeReport(commandId, enterUpdate, REPORT_LENGTH, 0) != 0);
    Note("enter-update sent");
    const uint32_t applicationCommandId = commandId, applicationDataId = dataId;
    std::tie(commandId, dataId) = ExpectReenumeration(window, from, commandId, dataId);
    Note("re-enumerated into update mode: command id %u, data id %u", commandId, dataId);
    // The unit that came back, not the second one, which stayed all along.
    window.Pump(1000);
    Note("notifications since enter-update: %u removals, %u arrivals",
         static_cast<unsigned>(CountFrom(received, from, 0)), static_cast<unsigned>(CountFrom(received, from, 1)));
    CHECK(CountFrom(received, from, 0) == 2 && CountFrom(received, from, 1) == 2);
    CheckOldIdsRefused(api, applicationCommandId, applicationDataId);
    CHECK(QueryVersion(api, commandId).empty()); // no image stored yet: no answer

    const FirmwareVersion newVersion{static_cast<uint8_t>(expected.version.major + 1),
                                     static_cast<uint8_t>(expected.version.minor + 2)};
    const std::vector<uint8_t> image = MakeImage(1000, newVersion);
    std::error_code ignored;
    std::filesystem::remove(expected.imagePath, ignored);
    // The first transfer: the device refuses the packets its settings name,
    // so ordinal 4 returns 0 for those and 1 for the others, and nothing is
    // stored; the second is taken whole.
    std::vector<uint32_t> failed = SendTransfer(api, commandId, dataId, image);
    Note("first transfer: %u packets failed", static_cast<unsigned>(failed.size()));
    for (const uint32_t packet : failed)
        Note("  packet %u failed", packet);
    CHECK(failed == expected.refusedPackets);
    if (!expected.refusedPackets.empty()) {
        window.Pump(300);
        CHECK(!std::filesystem::exists(expected.imagePath));
        failed = SendTransfer(api, commandId, dataId, image);
        Note("second transfer: %u packets failed", static_cast<unsigned>(failed.size()));
        CHECK(failed.empty());
    }
    std::string stored;
    window.PumpUntil(
        [&] {
            stored = ReadWholeFile(expected.imagePath);
            return stored.size() == image.size();
        },
        30000);
    CHECK(std::vector<uint8_t>(stored.begin(), stored.end()) == image);
    Note("stored image: %u bytes, %s", static_cast<unsigned>(stored.size()),
         std::vector<uint8_t>(stored.begin(), stored.end()) == image ? "equal to the image sent" : "DIFFERENT");

    const std::string updated = QueryVersionPatiently(api, commandId);
    Note("version query after the transfer: \"%s\"", updated.c_str());
    CHECK(updated == VersionText(newVersion));
    if (twoUnits)
        CheckSecondUnitUntouched(control, window);

    // The library's own collection code (hidlib_win) on a handle of the
    // probe's to the command collection shows what happens to a handle held
    // across the restart.
    const std::vector<DirectCollection> present = FindCollections(Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID);
    const auto oldCommand = std::find_if(present.begin(), present.end(),
                                         [](const DirectCollection &c) { return c.usage == COMMAND_USAGE; });
    FailureLog openFailures;
    std::unique_ptr<HidCollection> held;
    if (oldCommand != present.end())
        held = HidCollection::Open(
            oldCommand->path, HELD_NAME, [](const uint8_t *, std::size_t) {}, openFailures);
    CHECK(held != nullptr);

    const uint8_t command3[REPORT_LENGTH] = {7, 3, 0, 0, 0, 0, 0, 0};
    from = received.size();
    const uint32_t updateCommandId = commandId, updateDataId = dataId;
    CHECK(api.writeReport(commandId, command3, REPORT_LENGTH, 0) != 0);
    std::tie(commandId, dataId) = ExpectReenumeration(window, from, commandId, dataId);
    Note("re-enumerated into the application: command id %u, data id %u", commandId, dataId);
    CheckOldIdsRefused(api, updateCommandId, updateDataId);
    if (held)
        CheckHandleHeldAcross(std::move(held), window, capture);
    const std::string application = QueryVersionPatiently(api, commandId);
    Note("version query in the application: \"%s\"", application.c_str());
    CHECK(application == VersionText(newVersion));

    // HidD_SetOutputReport reaches the device too; its answer reaches the library's reader.
    std::vector<DirectCollection> found = FindCollections(Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID);
    const auto command =
        std::find_if(found.begin(), found.end(), [](const DirectCollection &c) { return c.usage == COMMAND_USAGE; });
    if (CHECK(command != found.end())) {
        const int before = inputReports;
        const uint8_t query[REPORT_LENGTH] = {7, 0x80, 0, 0, 0, 0, 0, 0};
        const std::string error = SetOutputReport(command->path, query, REPORT_LENGTH);
        if (!CHECK(error.empty()))
            std::printf("  %s\n", error.c_str());
        CHECK(window.PumpUntil([&] { return inputReports > before; }, 5000));
    }

    CHECK(api.stopWatching(0) != 0);
    const std::size_t afterStop = received.size();
    window.Pump(300);
    CHECK(received.size() == afterStop);
    CheckLibraryDebugLines(capture, received);

    const std::string log = ReadWholeFile(expected.logPath);
    CHECK(log.find(" device mode=update\n") != std::string::npos);
    CHECK(log.find(" device mode=application\n") != std::string::npos);
    CHECK(log.find(" store size=1000 version=" + std::to_string(newVersion.major) + "." +
                   std::to_string(newVersion.minor) + " file=written\n") != std::string::npos);
    CHECK(log.find(" outcome=unknown-id ") == std::string::npos);
    // Each refused packet has the simulated library's line, and only those.
    std::size_t refusedLines = 0;
    for (std::size_t at = log.find(" outcome=refused result=0 "); at != std::string::npos;
         at = log.find(" outcome=refused result=0 ", at + 1))
        ++refusedLines;
    CHECK(refusedLines == expected.refusedPackets.size());
    CHECK(expected.refusedPackets.empty() ||
          log.find(" arm-refusal collection=data command=any skip=") != std::string::npos);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4) {
        std::printf("usage: vdevice_probe <HidDevice.dll> <settings file> <serial>\n");
        return 2;
    }
    const std::wstring dllPath = ToWindowsPath(argv[1]);
    const std::filesystem::path settingsPath = ToWindowsPath(argv[2]);
    const std::wstring serial = argv[3];

    const SettingsParse settings = LoadSimSettings(settingsPath);
    if (!settings.errors.empty() || settings.settings.logPath.empty() || settings.settings.imagePath.empty()) {
        std::printf("the settings must be readable and name a log and an image file: %s\n",
                    settings.errors.empty() ? "" : settings.errors.front().c_str());
        return 2;
    }
    const Expectations expected{settings.settings.version, settings.settings.logPath, settings.settings.imagePath,
                                serial, settings.settings.refusePackets};

    const DebugCapture capture;
    Note("the collections as HID programs see them");
    CheckCollections(serial);
    CheckSecondUnit(serial);
    CheckBadRequests();
    CheckUnitOwnership();
    Note("the hardware library %s", Narrow(dllPath).c_str());
    RunConversation(dllPath, expected, capture);
    Note("done");
    return Summary() ? 0 : 1;
}
