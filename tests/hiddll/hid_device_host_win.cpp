// Loads a built HidDevice.dll, resolves its ordinals and drives it through
// the library boundary, with notifications arriving on a real window.
//   hid_device_host simulated <HidDevice.dll> <work folder>
//       the whole update conversation with the simulated Q7N0
//   hid_device_host units <HidDevice.dll> <work folder>
//       two simulated units, listed and chosen through the named exports
//   hid_device_host hardware <HidDevice.dll>
//       the hardware library with no device attached
// Prints each failed check and exits non-zero when any failed.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "hid_device_loader_win.h"
#include "hid_unit_choice.h"
#include "notification_window_win.h"
#include "system_library_win.h"
#include "test_text_win.h"
#include "wine_check.h"

namespace {

// The names a module exports, each with its ordinal.
std::vector<std::pair<std::string, DWORD>> ExportedNames(HMODULE module)
{
    const auto *base = reinterpret_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &exports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::pair<std::string, DWORD>> names;
    if (exports.VirtualAddress == 0)
        return names;
    const auto *directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + exports.VirtualAddress);
    const auto *nameOffsets = reinterpret_cast<const DWORD *>(base + directory->AddressOfNames);
    const auto *nameOrdinals = reinterpret_cast<const WORD *>(base + directory->AddressOfNameOrdinals);
    for (DWORD index = 0; index < directory->NumberOfNames; ++index)
        names.emplace_back(reinterpret_cast<const char *>(base + nameOffsets[index]),
                           directory->Base + nameOrdinals[index]);
    return names;
}

// Loads the DLL with the updater's own loader, which resolves ordinals 2 to 8
// by number; also checks that the DLL exports those by number only, the two
// unit calls by their plain names (undecorated on i686 too), and nothing else.
bool Load(const std::wstring &dllPath, HidDeviceLibrary &library)
{
    const std::wstring folder = dllPath.substr(0, dllPath.find_last_of(L"\\/") + 1);
    const bool loaded = library.Load(folder);
    if (!loaded)
        std::printf("  %ls\n", library.Error().c_str());
    REQUIRE(loaded);
    const HMODULE module = GetModuleHandleW(HID_DEVICE_LIBRARY_NAME);
    REQUIRE(module != nullptr);
    const auto names = ExportedNames(module);
    REQUIRE(names.size() == 2);
    CHECK(names[0].first == EXPORT_CHOOSE_UNIT);
    CHECK(names[1].first == EXPORT_LIST_UNITS);
    for (const auto &[name, ordinal] : names)
        CHECK(ordinal > ORDINAL_SET_INPUT_CALLBACK);
    CHECK(GetProcAddress(module, MAKEINTRESOURCEA(1)) == nullptr);
    CHECK(GetProcAddress(module, MAKEINTRESOURCEA(11)) == nullptr);
    return true;
}

// The two unit calls, resolved by name as a program that serves several units does.
HidUnitChoiceApi ResolveUnitChoice()
{
    const HMODULE module = GetModuleHandleW(HID_DEVICE_LIBRARY_NAME);
    HidUnitChoiceApi api;
    api.listUnits = reinterpret_cast<HidListUnitsFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, EXPORT_LIST_UNITS)));
    api.chooseUnit = reinterpret_cast<HidChooseUnitFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, EXPORT_CHOOSE_UNIT)));
    return api;
}

std::atomic<int> inputReports{0};
std::atomic<DWORD> inputThread{0};
uint8_t lastInputReport[INPUT_REPORT_BYTES];

void HIDDEVICE_CALL OnInputReport(uintptr_t, const uint8_t *report, uintptr_t)
{
    // Reads the 9 bytes the updater reads; a shorter report would fault here
    // or show under a memory checker.
    std::copy(report, report + INPUT_REPORT_BYTES, lastInputReport);
    inputThread = GetCurrentThreadId();
    ++inputReports;
}

// Opens the link in the updater's order: ordinals 3, 7, 8, then 2, whose
// result it returns.
int32_t OpenLikeTheUpdater(const HidDeviceApi &api, NotificationWindow &window)
{
    const DeviceFilter filter = MakeQ7N0Filter();
    api.stopWatching(0);
    api.setFilter(&filter, 0);
    api.setInputCallback(OnInputReport, 0);
    return api.startWatching(reinterpret_cast<uintptr_t>(window.Handle()), MSG_DEVICE_MONITOR, 0);
}

// The updater's version query through ordinals 5 and 6: "%d%d" of reply bytes
// 1 and 2, or empty when byte 1 is still 0x80.
std::string QueryVersion(const HidDeviceApi &api, uint32_t commandId)
{
    uint8_t buffer[REPORT_LENGTH] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    api.writeReport(commandId, buffer, REPORT_LENGTH, 0);
    Sleep(20);
    api.readReport(commandId, buffer, REPORT_LENGTH, 0);
    if (buffer[1] == 0x80)
        return {};
    return std::to_string(buffer[1]) + std::to_string(buffer[2]);
}

uint32_t IdOf(const NotificationWindow &window, std::size_t from, uint16_t usage)
{
    const auto &received = window.Received();
    for (std::size_t index = from; index < received.size(); ++index) {
        if (received[index].copy.state == 1 && received[index].copy.usage == usage)
            return received[index].copy.dwDeviceID;
    }
    return 0;
}

std::string ReadFileText(const std::wstring &path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A simulated device in a work folder of its own, with fast timings.
struct SimulatedDevice {
    std::wstring logPath;
    std::wstring imagePath;
};

// `moreSettings` ends the settings file (more units, for instance).
SimulatedDevice PrepareSimulatedDevice(const std::wstring &workFolder, const char *moreSettings = "")
{
    CreateDirectoryW(workFolder.c_str(), nullptr);
    const std::wstring settingsPath = workFolder + L"\\sim.ini";
    SimulatedDevice device{workFolder + L"\\sim.log", workFolder + L"\\image.bin"};
    DeleteFileW(device.logPath.c_str());
    DeleteFileW(device.imagePath.c_str());
    std::ofstream settings(settingsPath.c_str(), std::ios::binary);
    settings << "# fast timings for the test\n"
                "version = 1.4\nleave_ms = 20\ncollection_gap_ms = 5\nabsent_ms = 100\nreply_ms = 5\n"
                "log = sim.log\nimage = image.bin\n"
             << moreSettings;
    SetEnvironmentVariableW(L"Q7N0_SIM_SETTINGS", settingsPath.c_str());
    return device;
}

// What the scenarios of one conversation share: the link, the window the
// notifications reach, and the ids the device has now.
struct Conversation {
    const HidDeviceApi &api;
    NotificationWindow &window;
    uint32_t commandId = 0;
    uint32_t dataId = 0;
};

void WriteCommand(const Conversation &link, uint8_t command)
{
    const uint8_t report[REPORT_LENGTH] = {7, command, 0, 0, 0, 0, 0, 0};
    link.api.writeReport(link.commandId, report, REPORT_LENGTH, 0);
}

bool BothCollectionsAreAnnouncedAfterOrdinal2(Conversation &link)
{
    REQUIRE(OpenLikeTheUpdater(link.api, link.window) != 0);
    // Nothing is delivered from inside the call; both arrivals come after it.
    CHECK(link.window.Received().empty());
    REQUIRE(link.window.PumpUntilCount(2, 5000));
    CHECK_EQ(link.window.Received().size(), 2);
    link.commandId = IdOf(link.window, 0, COMMAND_USAGE);
    link.dataId = IdOf(link.window, 0, DATA_USAGE);
    CHECK_EQ(link.commandId, 1);
    CHECK_EQ(link.dataId, 2);
    for (const ReceivedNotification &notification : link.window.Received()) {
        CHECK_EQ(notification.wParam, 1);
        CHECK_EQ(notification.copy.state, 1);
    }
    return true;
}

bool VersionQueryIsAnsweredAndReportedAsInput(Conversation &link)
{
    CHECK(QueryVersion(link.api, link.commandId) == "14");
    REQUIRE(link.window.PumpUntil([] { return inputReports >= 1; }, 5000));
    CHECK(inputThread != GetCurrentThreadId());
    CHECK(lastInputReport[0] == 7 && lastInputReport[1] == 1 && lastInputReport[2] == 4);
    return true;
}

bool EnterUpdateReenumeratesWithNewIds(Conversation &link)
{
    WriteCommand(link, 0x30);
    REQUIRE(link.window.PumpUntilCount(6, 5000));
    REQUIRE(link.window.Received().size() == 6);
    const auto &received = link.window.Received();
    CHECK(received[2].copy.state == 0 && received[2].copy.dwDeviceID == link.commandId);
    CHECK(received[3].copy.state == 0 && received[3].copy.dwDeviceID == link.dataId);
    link.commandId = IdOf(link.window, 4, COMMAND_USAGE);
    link.dataId = IdOf(link.window, 4, DATA_USAGE);
    CHECK_EQ(link.commandId, 3);
    CHECK_EQ(link.dataId, 4);
    CHECK(QueryVersion(link.api, link.commandId).empty());
    return true;
}

bool TransferredImageIsStoredByteForByte(Conversation &link, const SimulatedDevice &device)
{
    // A 300-byte image that carries version 2.5.
    std::vector<uint8_t> image(300);
    for (std::size_t index = 0; index < image.size(); ++index)
        image[index] = static_cast<uint8_t>(index * 13 + 1);
    image[0x100] = 2;
    image[0x101] = 5;
    const uint8_t header[REPORT_LENGTH] = {7, 0x32, 0x01, 0x2C, 0, 0, 0, 0};
    link.api.writeReport(link.commandId, header, REPORT_LENGTH, 0);
    for (std::size_t packet = 0; packet <= image.size() / 8; ++packet) {
        uint8_t bytes[REPORT_LENGTH] = {};
        for (std::size_t index = 0; index < 8 && packet * 8 + index < image.size(); ++index)
            bytes[index] = image[packet * 8 + index];
        link.api.writeData(link.dataId, bytes, REPORT_LENGTH, 0);
    }
    const std::string stored = ReadFileText(device.imagePath);
    CHECK(std::vector<uint8_t>(stored.begin(), stored.end()) == image);
    CHECK(QueryVersion(link.api, link.commandId) == "25");
    return true;
}

bool Command3RestartsWithTheNewVersion(Conversation &link)
{
    WriteCommand(link, 3);
    REQUIRE(link.window.PumpUntilCount(10, 5000));
    link.commandId = IdOf(link.window, 8, COMMAND_USAGE);
    CHECK_EQ(link.commandId, 5);
    CHECK(QueryVersion(link.api, link.commandId) == "25");
    return true;
}

bool ReportsToUnknownIdsAreIgnored(Conversation &link)
{
    uint8_t query[REPORT_LENGTH] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    CHECK_EQ(link.api.writeReport(0, query, REPORT_LENGTH, 0), 0);
    CHECK_EQ(link.api.readReport(0, query, REPORT_LENGTH, 0), 0);
    CHECK_EQ(query[1], 0x80);
    return true;
}

bool StopWatchingDuringReenumerationEndsDelivery(Conversation &link)
{
    // Called from the window thread while the device re-enumerates: the call
    // returns (a deadlock would run into the test's time limit), and nothing
    // arrives afterwards.
    WriteCommand(link, 3);
    CHECK(link.api.stopWatching(0) != 0);
    link.window.PumpUntil([] { return false; }, 300);
    const std::size_t afterStop = link.window.Received().size();
    link.window.PumpUntil([] { return false; }, 300);
    CHECK_EQ(link.window.Received().size(), afterStop);
    return true;
}

bool DeliveredRecordsStayValid(Conversation &link)
{
    for (const ReceivedNotification &notification : link.window.Received())
        CHECK(std::memcmp(notification.record, &notification.copy, sizeof(_DEVICE_STATE)) == 0);
    return true;
}

bool DeviceLogShowsTheConversation(const SimulatedDevice &device)
{
    const std::string log = ReadFileText(device.logPath);
    CHECK(log.find(" ord2 window=") != std::string::npos);
    CHECK(log.find(" notify id=1 state=1 usage=0001 page=ff01 posted=1\n") != std::string::npos);
    CHECK(log.find(" store size=300 version=2.5 file=written\n") != std::string::npos);
    return true;
}

// The whole update conversation with the simulated Q7N0. Each scenario
// builds on the one before, so the first that cannot go on ends the run.
void RunSimulated(const std::wstring &dllPath, const std::wstring &workFolder)
{
    const SimulatedDevice device = PrepareSimulatedDevice(workFolder);
    HidDeviceLibrary library;
    if (!Load(dllPath, library))
        return;
    NotificationWindow window;
    Conversation link{library.Api(), window};
    BothCollectionsAreAnnouncedAfterOrdinal2(link) && VersionQueryIsAnsweredAndReportedAsInput(link) &&
        EnterUpdateReenumeratesWithNewIds(link) && TransferredImageIsStoredByteForByte(link, device) &&
        Command3RestartsWithTheNewVersion(link) && ReportsToUnknownIdsAreIgnored(link) &&
        StopWatchingDuringReenumerationEndsDelivery(link) && DeliveredRecordsStayValid(link) &&
        DeviceLogShowsTheConversation(device);
}

// Two simulated units: both listed in the settings' order, and the second,
// once chosen, alone presented by the ordinals, with ids the first never had;
// the process serves the second alone, so it writes nothing of the first.
void RunUnits(const std::wstring &dllPath, const std::wstring &workFolder)
{
    const SimulatedDevice first = PrepareSimulatedDevice(workFolder, "unit = second.ini\n");
    const std::wstring secondLog = workFolder + L"\\second.log";
    DeleteFileW(secondLog.c_str());
    std::ofstream((workFolder + L"\\second.ini").c_str(), std::ios::binary)
        << "version = 2.7\nserial = UNIT-B\nreply_ms = 5\nlog = second.log\n";
    HidDeviceLibrary library;
    if (!Load(dllPath, library))
        return;
    const HidUnitChoiceApi units = ResolveUnitChoice();
    if (!CHECK(units.listUnits != nullptr && units.chooseUnit != nullptr))
        return;

    HidUnitInfo listed[3]{};
    CHECK_EQ(units.listUnits(nullptr, 0), 2);
    CHECK_EQ(units.listUnits(listed, 1), 2);
    CHECK(listed[1].serial[0] == u'\0');
    CHECK_EQ(units.listUnits(listed, 3), 2);
    CHECK(std::u16string(listed[0].serial) == u"Q7N0SIM00000001");
    CHECK(std::u16string(listed[1].serial) == u"UNIT-B");
    CHECK(listed[1].vendorId == Q7N0_VENDOR_ID && listed[1].productId == Q7N0_PRODUCT_ID);
    CHECK(listed[2].serial[0] == u'\0');

    CHECK_EQ(units.chooseUnit(std::u16string(UNIT_SERIAL_CHARS, u'1').c_str()), 0);
    CHECK_EQ(units.chooseUnit(u"UNIT-B"), 1);
    NotificationWindow window;
    if (!CHECK(OpenLikeTheUpdater(library.Api(), window) != 0) || !CHECK(window.PumpUntilCount(2, 5000)))
        return;
    CHECK_EQ(IdOf(window, 0, COMMAND_USAGE), 3);
    CHECK_EQ(IdOf(window, 0, DATA_USAGE), 4);
    CHECK(QueryVersion(library.Api(), 3) == "27");
    CHECK(QueryVersion(library.Api(), 1).empty());
    CHECK(library.Api().stopWatching(0) != 0);

    CHECK(ReadFileText(secondLog).find(" ord5 id=3 data=0780000000000000 outcome=accepted result=1\n") !=
          std::string::npos);
    CHECK(ReadFileText(secondLog).find(" unit number=2 serial=UNIT-B\n") != std::string::npos);
    CHECK(GetFileAttributesW(first.logPath.c_str()) == INVALID_FILE_ATTRIBUTES);
}

// The hardware library with no device attached: ordinal 2 finds nothing and
// every report goes nowhere.
void RunHardware(const std::wstring &dllPath)
{
    HidDeviceLibrary library;
    if (!Load(dllPath, library))
        return;
    const HidDeviceApi &api = library.Api();
    NotificationWindow window;
    CHECK_EQ(OpenLikeTheUpdater(api, window), 0);
    window.PumpUntil([] { return false; }, 300);
    CHECK(window.Received().empty());
    uint8_t query[REPORT_LENGTH] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    CHECK_EQ(api.writeReport(1, query, REPORT_LENGTH, 0), 0);
    CHECK_EQ(api.writeData(2, query, REPORT_LENGTH, 0), 0);
    CHECK_EQ(api.readReport(1, query, REPORT_LENGTH, 0), 0);
    CHECK_EQ(query[1], 0x80);
    CHECK(api.stopWatching(0) != 0);

    // No unit is listed; a serial without room for its NUL is refused.
    const HidUnitChoiceApi units = ResolveUnitChoice();
    if (!CHECK(units.listUnits != nullptr && units.chooseUnit != nullptr))
        return;
    HidUnitInfo unit{};
    CHECK_EQ(units.listUnits(&unit, 1), 0);
    CHECK_EQ(units.listUnits(nullptr, 0), 0);
    const std::u16string tooLong(UNIT_SERIAL_CHARS, u'1');
    CHECK_EQ(units.chooseUnit(tooLong.c_str()), 0);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // Loads the library as the updater does, after the same start.
    CHECK(RestrictDllSearchPath());
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"simulated" && argc == 4)
        RunSimulated(ToWindowsPath(argv[2]), ToWindowsPath(argv[3]));
    else if (mode == L"units" && argc == 4)
        RunUnits(ToWindowsPath(argv[2]), ToWindowsPath(argv[3]));
    else if (mode == L"hardware" && argc == 3)
        RunHardware(ToWindowsPath(argv[2]));
    else {
        std::printf("usage: hid_device_host simulated|units <dll> <work folder> | hardware <dll>\n");
        return 2;
    }
    return CheckResult("hid_device_host");
}
