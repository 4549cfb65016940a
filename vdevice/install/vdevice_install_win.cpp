// Installs the virtual Q7N0 bus as a root-enumerated device, the way Wine's
// own bus drivers are installed: a device node ROOT\Q7N0VBUS\0000 with the
// hardware id root\q7n0vbus, registered, then given its driver from the INF
// by UpdateDriverForPlugAndPlayDevices, which also starts it.
//
//   vdevice_install [--inf <path>] [--wait <seconds>] [--state]
//     --inf    the INF (default: q7n0vbus.inf beside this program)
//     --wait   afterwards, wait up to this long for the driver's control device
//     --state  afterwards, print what the bus reports
// Installing again is a no-op. Exit code 0 on success; on failure a message
// naming the failed call on stderr and exit code 1.
#include <windows.h>

#include <newdev.h>
#include <setupapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "control_device_win.h"
#include "full_path_name_win.h"
#include "module_file_name_win.h"
#include "scoped_handles_win.h"
#include "system_error_text_win.h"

namespace {

const wchar_t INSTANCE_ID[] = L"ROOT\\Q7N0VBUS\\0000";
const wchar_t HARDWARE_ID[] = L"root\\q7n0vbus";
const wchar_t SERVICE_NAME[] = L"q7n0vbus";
// The System device class, as in the INF.
const GUID SYSTEM_CLASS = {0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

using DeviceList = std::unique_ptr<void, ReleaseWith<SetupDiDestroyDeviceInfoList>>;

int Fail(const std::string &message)
{
    std::fprintf(stderr, "vdevice_install: %s\n", message.c_str());
    return 1;
}

// The device node exists and has our service as its driver.
bool AlreadyInstalled(HDEVINFO list)
{
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiOpenDeviceInfoW(list, INSTANCE_ID, nullptr, 0, &device))
        return false;
    wchar_t service[64] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(list, &device, SPDRP_SERVICE, nullptr, reinterpret_cast<BYTE *>(service),
                                           sizeof service - sizeof(wchar_t), nullptr))
        return false;
    return _wcsicmp(service, SERVICE_NAME) == 0;
}

// Creates and registers the device node; one left by an earlier attempt that
// never got its driver is used as it is.
std::string RegisterDeviceNode(HDEVINFO list)
{
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiCreateDeviceInfoW(list, INSTANCE_ID, &SYSTEM_CLASS, L"Q7N0 virtual bus", nullptr, 0, &device)) {
        if (GetLastError() == ERROR_DEVINST_ALREADY_EXISTS)
            return {};
        return SystemErrorText("SetupDiCreateDeviceInfo ROOT\\Q7N0VBUS\\0000");
    }
    const wchar_t ids[] = L"root\\q7n0vbus\0"; // a list: the array's own terminator ends it
    if (!SetupDiSetDeviceRegistryPropertyW(list, &device, SPDRP_HARDWAREID, reinterpret_cast<const BYTE *>(ids),
                                           sizeof ids))
        return SystemErrorText("SetupDiSetDeviceRegistryProperty SPDRP_HARDWAREID");
    if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, list, &device))
        return SystemErrorText("SetupDiCallClassInstaller DIF_REGISTERDEVICE");
    return {};
}

bool WaitForControlDevice(DWORD seconds, ControlDevice &control)
{
    const ULONGLONG deadline = GetTickCount64() + seconds * 1000ull;
    for (;;) {
        if (control.Open()) {
            const auto state = control.State();
            if (state && state->busStarted)
                return true;
        }
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(100);
    }
}

void PrintState(const Q7N0V_STATE &state)
{
    std::printf("bus started=%u\n", state.busStarted);
    for (uint32_t unit = 0; unit < Q7N0V_UNIT_COUNT; ++unit) {
        const Q7N0V_UNIT_STATE &u = state.units[unit];
        // A unit never plugged in this session has nothing to say.
        if (!u.attached && u.collections[0].generation == 0 && u.collections[1].generation == 0)
            continue;
        std::printf("unit %u attached=%u queued=%u dropped=%u takes=%u", unit, u.attached, u.queuedOutput,
                    u.droppedOutput, u.pendingTakes);
        for (uint32_t c = 0; c < Q7N0V_COLLECTION_COUNT; ++c) {
            const Q7N0V_COLLECTION_STATE &s = u.collections[c];
            std::printf(" | %s present=%u generation=%u started=%u reads=%u", c == 0 ? "command" : "data", s.present,
                        s.generation, s.started, s.pendingReads);
        }
        std::printf("\n");
    }
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    std::wstring inf = ExecutableFolder() + L"q7n0vbus.inf";
    DWORD waitSeconds = 0;
    bool printState = false;
    for (int index = 1; index < argc; ++index) {
        const std::wstring argument = argv[index];
        if (argument == L"--inf" && index + 1 < argc)
            inf = argv[++index];
        else if (argument == L"--wait" && index + 1 < argc)
            waitSeconds = static_cast<DWORD>(std::wcstoul(argv[++index], nullptr, 10));
        else if (argument == L"--state")
            printState = true;
        else
            return Fail("usage: vdevice_install [--inf <path>] [--wait <seconds>] [--state]");
    }
    inf = FullPathName(inf);

    const DeviceList list(SetupDiCreateDeviceInfoList(&SYSTEM_CLASS, nullptr));
    if (list.get() == INVALID_HANDLE_VALUE)
        return Fail(SystemErrorText("SetupDiCreateDeviceInfoList"));
    if (AlreadyInstalled(list.get())) {
        std::printf("the virtual Q7N0 bus is installed already\n");
    } else {
        if (GetFileAttributesW(inf.c_str()) == INVALID_FILE_ATTRIBUTES)
            return Fail(SystemErrorText("the INF file"));
        const std::string error = RegisterDeviceNode(list.get());
        if (!error.empty())
            return Fail(error);
        BOOL reboot = FALSE;
        if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, HARDWARE_ID, inf.c_str(), INSTALLFLAG_FORCE, &reboot))
            return Fail(SystemErrorText("UpdateDriverForPlugAndPlayDevices"));
        std::printf("installed the virtual Q7N0 bus\n");
    }

    ControlDevice control;
    if (waitSeconds > 0 && !WaitForControlDevice(waitSeconds, control))
        return Fail("the bus driver did not start within " + std::to_string(waitSeconds) + " s: " + control.Error());
    if (printState) {
        if (!control.Open())
            return Fail(control.Error());
        const auto state = control.State();
        if (!state)
            return Fail(control.Error());
        PrintState(*state);
    }
    return 0;
}
