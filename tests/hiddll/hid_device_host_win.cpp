// Loads a built HidDevice.dll, resolves its ordinals and drives it through
// the library boundary, with notifications arriving on a real window.
//   hid_device_host simulated <HidDevice.dll> <work folder>
//       the whole update conversation with the simulated Q7N0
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
#include "hid_host_window_win.h"

namespace {

int checks = 0;
int failures = 0;

#define CHECK(condition) Check((condition), #condition, __LINE__)

bool Check(bool condition, const char *text, int line)
{
    ++checks;
    if (!condition) {
        ++failures;
        std::printf("FAILED line %d: %s\n", line, text);
        std::fflush(stdout);
    }
    return condition;
}

// Loads the DLL with the updater's own loader, which resolves ordinals 2 to 8
// by number; also checks that the DLL exports exactly those and no name.
bool Load(const std::wstring &dllPath, HidDeviceLibrary &library)
{
    const std::wstring folder = dllPath.substr(0, dllPath.find_last_of(L"\\/") + 1);
    if (!CHECK(library.Load(folder))) {
        std::printf("  %ls\n", library.Error().c_str());
        return false;
    }
    const HMODULE module = GetModuleHandleW(HID_DEVICE_LIBRARY_NAME);
    if (!CHECK(module != nullptr))
        return false;
    const auto *base = reinterpret_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &exports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (CHECK(exports.VirtualAddress != 0)) {
        const auto *directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + exports.VirtualAddress);
        CHECK(directory->NumberOfNames == 0);
        CHECK(directory->Base == ORDINAL_START_WATCHING);
        CHECK(directory->NumberOfFunctions == 7);
        CHECK(GetProcAddress(module, MAKEINTRESOURCEA(1)) == nullptr);
        CHECK(GetProcAddress(module, MAKEINTRESOURCEA(9)) == nullptr);
    }
    return true;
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

std::wstring ToWindowsPath(std::wstring path)
{
    // ctest hands over the build tree's Unix paths; Wine maps / to drive Z:.
    if (!path.empty() && path[0] == L'/')
        path = L"Z:" + path;
    for (wchar_t &c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

void RunSimulated(const std::wstring &dllPath, const std::wstring &workFolder)
{
    CreateDirectoryW(workFolder.c_str(), nullptr);
    const std::wstring settingsPath = workFolder + L"\\sim.ini";
    const std::wstring logPath = workFolder + L"\\sim.log";
    const std::wstring imagePath = workFolder + L"\\image.bin";
    DeleteFileW(logPath.c_str());
    DeleteFileW(imagePath.c_str());
    {
        std::ofstream settings(settingsPath.c_str(), std::ios::binary);
        settings << "# fast timings for the test\n"
                    "version = 1.4\nleave_ms = 20\ncollection_gap_ms = 5\nabsent_ms = 100\nreply_ms = 5\n"
                    "log = sim.log\nimage = image.bin\n";
    }
    SetEnvironmentVariableW(L"Q7N0_SIM_SETTINGS", settingsPath.c_str());

    HidDeviceLibrary library;
    if (!Load(dllPath, library))
        return;
    const HidDeviceApi &api = library.Api();
    NotificationWindow window;

    CHECK(OpenLikeTheUpdater(api, window) != 0);
    // Nothing is delivered from inside the call; both arrivals come after it.
    CHECK(window.Received().empty());
    CHECK(window.PumpUntilCount(2, 5000));
    CHECK(window.Received().size() == 2);
    uint32_t commandId = IdOf(window, 0, COMMAND_USAGE);
    uint32_t dataId = IdOf(window, 0, DATA_USAGE);
    CHECK(commandId == 1);
    CHECK(dataId == 2);
    for (const ReceivedNotification &notification : window.Received()) {
        CHECK(notification.wParam == 1);
        CHECK(notification.copy.state == 1);
    }

    CHECK(QueryVersion(api, commandId) == "14");
    CHECK(window.PumpUntil([] { return inputReports >= 1; }, 5000));
    CHECK(inputThread != GetCurrentThreadId());
    CHECK(lastInputReport[0] == 7 && lastInputReport[1] == 1 && lastInputReport[2] == 4);

    // Enter update mode: both collections go and come back with new ids.
    const uint8_t enterUpdate[REPORT_LENGTH] = {7, 0x30, 0, 0, 0, 0, 0, 0};
    api.writeReport(commandId, enterUpdate, REPORT_LENGTH, 0);
    CHECK(window.PumpUntilCount(6, 5000));
    if (!CHECK(window.Received().size() == 6))
        return;
    CHECK(window.Received()[2].copy.state == 0 && window.Received()[2].copy.dwDeviceID == commandId);
    CHECK(window.Received()[3].copy.state == 0 && window.Received()[3].copy.dwDeviceID == dataId);
    commandId = IdOf(window, 4, COMMAND_USAGE);
    dataId = IdOf(window, 4, DATA_USAGE);
    CHECK(commandId == 3);
    CHECK(dataId == 4);
    CHECK(QueryVersion(api, commandId).empty());

    // Header and packets of a 300-byte image that carries version 2.5.
    std::vector<uint8_t> image(300);
    for (std::size_t index = 0; index < image.size(); ++index)
        image[index] = static_cast<uint8_t>(index * 13 + 1);
    image[0x100] = 2;
    image[0x101] = 5;
    const uint8_t header[REPORT_LENGTH] = {7, 0x32, 0x01, 0x2C, 0, 0, 0, 0};
    api.writeReport(commandId, header, REPORT_LENGTH, 0);
    for (std::size_t packet = 0; packet <= image.size() / 8; ++packet) {
        uint8_t bytes[REPORT_LENGTH] = {};
        for (std::size_t index = 0; index < 8 && packet * 8 + index < image.size(); ++index)
            bytes[index] = image[packet * 8 + index];
        api.writeData(dataId, bytes, REPORT_LENGTH, 0);
    }
    const std::string stored = ReadFileText(imagePath);
    CHECK(std::vector<uint8_t>(stored.begin(), stored.end()) == image);
    CHECK(QueryVersion(api, commandId) == "25");

    // Command 3 restarts it in application mode with the new version.
    const uint8_t command3[REPORT_LENGTH] = {7, 3, 0, 0, 0, 0, 0, 0};
    api.writeReport(commandId, command3, REPORT_LENGTH, 0);
    CHECK(window.PumpUntilCount(10, 5000));
    commandId = IdOf(window, 8, COMMAND_USAGE);
    CHECK(commandId == 5);
    CHECK(QueryVersion(api, commandId) == "25");

    // Reports to unknown ids are ignored and leave the buffer alone.
    uint8_t query[REPORT_LENGTH] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    CHECK(api.writeReport(0, query, REPORT_LENGTH, 0) == 0);
    CHECK(api.readReport(0, query, REPORT_LENGTH, 0) == 0);
    CHECK(query[1] == 0x80);

    // Stop watching from the window thread while the device is re-enumerating:
    // the call returns (a deadlock would run into the test's time limit), and
    // nothing arrives afterwards.
    api.writeReport(commandId, command3, REPORT_LENGTH, 0);
    CHECK(api.stopWatching(0) != 0);
    window.PumpUntil([] { return false; }, 300);
    const std::size_t afterStop = window.Received().size();
    window.PumpUntil([] { return false; }, 300);
    CHECK(window.Received().size() == afterStop);

    // Every record delivered still holds what it held when handled.
    for (const ReceivedNotification &notification : window.Received())
        CHECK(std::memcmp(notification.record, &notification.copy, sizeof(_DEVICE_STATE)) == 0);

    const std::string log = ReadFileText(logPath);
    CHECK(log.find(" ord2 window=") != std::string::npos);
    CHECK(log.find(" notify id=1 state=1 usage=0001 page=ff01 posted=1\n") != std::string::npos);
    CHECK(log.find(" store size=300 version=2.5 file=written\n") != std::string::npos);
}

void RunHardware(const std::wstring &dllPath)
{
    HidDeviceLibrary library;
    if (!Load(dllPath, library))
        return;
    const HidDeviceApi &api = library.Api();
    NotificationWindow window;
    CHECK(OpenLikeTheUpdater(api, window) == 0);
    window.PumpUntil([] { return false; }, 300);
    CHECK(window.Received().empty());
    uint8_t query[REPORT_LENGTH] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    CHECK(api.writeReport(1, query, REPORT_LENGTH, 0) == 0);
    CHECK(api.writeData(2, query, REPORT_LENGTH, 0) == 0);
    CHECK(api.readReport(1, query, REPORT_LENGTH, 0) == 0);
    CHECK(query[1] == 0x80);
    CHECK(api.stopWatching(0) != 0);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"simulated" && argc == 4)
        RunSimulated(ToWindowsPath(argv[2]), ToWindowsPath(argv[3]));
    else if (mode == L"hardware" && argc == 3)
        RunHardware(ToWindowsPath(argv[2]));
    else {
        std::printf("usage: hid_device_host simulated <dll> <work folder> | hardware <dll>\n");
        return 2;
    }
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
