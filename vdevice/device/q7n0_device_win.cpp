// The device process of the virtual Q7N0: runs the simulated device's model
// on a real clock behind the bus driver, for one unit.
//
//   q7n0_device [--settings <file>] [--unit 0..15] [--serial <text>] [--wait <seconds>]
//       runs until stopped; settings as the simulated HidDevice.dll reads them
//       (default: the file named by Q7N0_SIM_SETTINGS, else the defaults), and
//       of a file whose `unit` lines add units, the unit's own (0: the
//       file's); the unit's serial number is --serial, else the settings'
//       `serial`, else Q7N0V00000001 (unit 0), Q7N0V00000002 (unit 1), ...;
//       waits up to --wait seconds (default 30) for the bus driver, which Wine
//       starts with each new session of the prefix
//   q7n0_device --stop [--unit 0..15]
//       asks the running device process of that unit to stop, and waits for it
//
// It also stops on Ctrl-C. The log has the simulated library's format, its
// times in ms since this process started (vdevice/README.md lists the lines).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>

#include "control_device_win.h"
#include "device_bridge.h"
#include "environment_win.h"
#include "hid_scan_win.h"
#include "scoped_handles_win.h"
#include "sim_units.h"
#include "system_error_text_win.h"

namespace {

// Reaches the bus driver for one unit through the control device.
class ControlPort final : public DriverPort {
public:
    ControlPort(ControlDevice &control, uint32_t unit, std::wstring serial)
        : control_(control), unit_(unit), serial_(std::move(serial))
    {}

    std::optional<std::array<uint32_t, Q7N0V_COLLECTION_COUNT>> SetUnit(bool attached, uint16_t vendorId,
                                                                        uint16_t productId) override
    {
        const auto state = control_.SetUnit(unit_, attached, vendorId, productId, serial_);
        if (!state)
            return std::nullopt;
        std::array<uint32_t, Q7N0V_COLLECTION_COUNT> generations{};
        for (uint32_t collection = 0; collection < Q7N0V_COLLECTION_COUNT; ++collection) {
            const Q7N0V_COLLECTION_STATE &slot = state->units[unit_].collections[collection];
            generations[collection] = slot.present ? slot.generation : 0;
        }
        return generations;
    }

    std::optional<uint32_t> SetPresence(uint32_t collection, bool present) override
    {
        const auto result = control_.SetPresence(unit_, collection, present);
        if (!result)
            return std::nullopt;
        return result->generation;
    }

    std::optional<uint32_t> SendInput(const uint8_t *report, std::size_t length) override
    {
        return control_.SendInput(unit_, report, static_cast<uint32_t>(length));
    }

    bool ArmRefusal(uint32_t collection, uint32_t command, uint32_t skip, uint32_t count) override
    {
        return control_.ArmRefusal(Q7N0V_REFUSAL{unit_, collection, command, skip, count});
    }

private:
    ControlDevice &control_;
    uint32_t unit_;
    std::wstring serial_;
};

struct Options {
    std::wstring settingsPath;
    uint32_t unit = 0;
    std::wstring serial;
    DWORD waitSeconds = 30;
    bool stop = false;
};

HANDLE g_stopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD)
{
    SetEvent(g_stopEvent);
    return TRUE;
}

// The serial of a unit whose process is given none: Q7N0V00000001 for unit 0,
// ..02 for unit 1, up to ..16. Always handed to the driver, which otherwise keeps the
// serial a former process of the unit gave it for as long as Wine runs.
std::wstring DefaultSerial(uint32_t unit)
{
    wchar_t serial[16];
    std::swprintf(serial, sizeof serial / sizeof serial[0], L"Q7N0V%08u", unit + 1);
    return serial;
}

std::wstring StopEventName(uint32_t unit) { return L"Q7N0VirtualDeviceStop" + std::to_wstring(unit); }
std::wstring RunningMutexName(uint32_t unit) { return L"Q7N0VirtualDeviceRunning" + std::to_wstring(unit); }

bool ParseOptions(int argc, wchar_t **argv, Options &options)
{
    for (int index = 1; index < argc; ++index) {
        const std::wstring argument = argv[index];
        const bool hasValue = index + 1 < argc;
        if (argument == L"--settings" && hasValue)
            options.settingsPath = argv[++index];
        else if (argument == L"--unit" && hasValue)
            options.unit = static_cast<uint32_t>(std::wcstoul(argv[++index], nullptr, 10));
        else if (argument == L"--serial" && hasValue)
            options.serial = argv[++index];
        else if (argument == L"--wait" && hasValue)
            options.waitSeconds = static_cast<DWORD>(std::wcstoul(argv[++index], nullptr, 10));
        else if (argument == L"--stop")
            options.stop = true;
        else
            return false;
    }
    return options.unit < Q7N0V_UNIT_COUNT;
}

// The unit's settings. A file with `unit` lines describes several units (as
// for the simulated library), and unit N takes the N-th (0: the file's own);
// a file without them describes whichever unit it is given to. Nothing when
// the file describes fewer units.
std::optional<SimUnitSource> UnitSettings(const std::wstring &path, uint32_t unit)
{
    std::vector<SimUnitSource> units = LoadSimUnits(std::filesystem::path(path));
    if (units.size() == 1)
        return std::move(units.front());
    if (unit >= units.size())
        return std::nullopt;
    return std::move(units[unit]);
}

// --serial, else the settings' `serial`, else the unit's default.
std::wstring SerialOf(const Options &options, const SimSettings &settings)
{
    if (!options.serial.empty())
        return options.serial;
    if (!settings.serial.empty())
        return std::wstring(settings.serial.begin(), settings.serial.end()); // UTF-16 both
    return DefaultSerial(options.unit);
}

// Signals the running process of the unit and waits until it has let go of
// its mutex, which it holds for as long as it runs.
int StopRunning(uint32_t unit)
{
    UniqueHandle running(OpenMutexW(SYNCHRONIZE, FALSE, RunningMutexName(unit).c_str()));
    UniqueHandle stop(OpenEventW(EVENT_MODIFY_STATE, FALSE, StopEventName(unit).c_str()));
    if (!running.Valid() || !stop.Valid()) {
        std::printf("no device process runs for unit %u\n", unit);
        return 0;
    }
    SetEvent(stop.Get());
    const DWORD waited = WaitForSingleObject(running.Get(), 30000);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        std::fprintf(stderr, "q7n0_device: the device process of unit %u did not stop\n", unit);
        return 1;
    }
    return 0;
}

// The HID stack makes the bus's collections into HID devices a moment after
// the unit is plugged in. Waits until programs can find both of the unit's
// (its vendor, product and serial number, so that the other unit's do not
// count), as for a device
// plugged in before the updater starts; false when they did not appear in
// time or the process was asked to stop.
bool WaitUntilFound(const SimSettings &settings, const std::wstring &serial, HANDLE stop)
{
    constexpr int COLLECTIONS_OF_A_UNIT = 2;
    constexpr DWORD LOOK_EVERY_MS = 100;
    constexpr ULONGLONG LOOK_FOR_MS = 20000;
    FailureLog failures;
    const ULONGLONG deadline = GetTickCount64() + LOOK_FOR_MS;
    do {
        int found = 0;
        ForEachHidCollection(failures, [&](const HidInterface &, HANDLE device, const HIDD_ATTRIBUTES &attributes,
                                           const HIDP_CAPS &) {
            if (attributes.VendorID == settings.vendorId && attributes.ProductID == settings.productId &&
                HidSerialNumber(device) == serial)
                ++found;
        });
        failures.EndPass();
        if (found >= COLLECTIONS_OF_A_UNIT)
            return true;
    } while (GetTickCount64() < deadline && WaitForSingleObject(stop, LOOK_EVERY_MS) == WAIT_TIMEOUT);
    return false;
}

// Takes the host's reports, runs the model on the clock and carries out what
// it does, until asked to stop. One thread: the model is never touched by two.
int Run(const Options &options)
{
    const std::optional<SimUnitSource> found = UnitSettings(options.settingsPath, options.unit);
    if (!found) {
        std::fprintf(stderr, "q7n0_device: %ls describes no unit %u\n", options.settingsPath.c_str(), options.unit);
        return 2;
    }
    const SimUnitSource &unit = *found;
    const std::wstring serial = SerialOf(options, unit.settings.settings);
    if (serial.size() > Q7N0V_SERIAL_MAX_LENGTH) {
        // As long as a USB string descriptor holds: the driver would cut a longer one.
        std::fprintf(stderr, "q7n0_device: the serial is %zu characters long, at most %u are taken\n", serial.size(),
                     Q7N0V_SERIAL_MAX_LENGTH);
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    const auto now = [start] { return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - start); };
    // The driver stamps each report with the performance counter; the log
    // counts from this process's start.
    LARGE_INTEGER frequency{}, counterAtStart{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counterAtStart);
    const SimTime startOffset = now();
    const auto writtenAt = [&](uint64_t ticks) {
        const long long elapsed = static_cast<long long>(ticks) - counterAtStart.QuadPart;
        const long long perSecond = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
        const long long micros = elapsed / perSecond * 1000000 + elapsed % perSecond * 1000000 / perSecond;
        return startOffset + SimTime(micros);
    };

    UniqueHandle running(CreateMutexW(nullptr, TRUE, RunningMutexName(options.unit).c_str()));
    if (!running.Valid() || GetLastError() == ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "q7n0_device: a device process runs for unit %u already\n", options.unit);
        return 1;
    }
    UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, StopEventName(options.unit).c_str()));
    if (!stop.Valid()) {
        std::fprintf(stderr, "q7n0_device: %s\n", SystemErrorText("CreateEvent").c_str());
        return 1;
    }
    g_stopEvent = stop.Get();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    ControlDevice control;
    const ULONGLONG deadline = GetTickCount64() + options.waitSeconds * 1000ull;
    bool opened = control.Open();
    while (!opened && GetTickCount64() < deadline && WaitForSingleObject(stop.Get(), 100) == WAIT_TIMEOUT)
        opened = control.Open();
    if (!opened || !control.ResetUnit(options.unit)) {
        std::fprintf(stderr, "q7n0_device: %s (is the bus driver installed? see vdevice/setup.sh)\n",
                     control.Error().c_str());
        return 1;
    }
    SimLog log(unit.settings.settings.logPath, start);
    if (!log.OpenError().empty())
        std::fprintf(stderr, "q7n0_device: %s\n", log.OpenError().c_str());
    ControlPort port(control, options.unit, serial);
    DeviceBridge bridge(unit.settings, unit.source, port, log);
    if (!bridge.Start(now())) {
        std::fprintf(stderr, "q7n0_device: %s\n", control.Error().c_str());
        return 1;
    }
    if (unit.settings.settings.attached && !WaitUntilFound(unit.settings.settings, serial, stop.Get())) {
        std::fprintf(stderr, "q7n0_device: the unit's collections did not appear as HID devices\n");
        bridge.Stop();
        control.ResetUnit(options.unit);
        return 1;
    }
    std::printf("q7n0_device: unit %u running\n", options.unit);
    std::fflush(stdout);

    int result = 0;
    for (;;) {
        if (!control.StartTake(options.unit)) {
            std::fprintf(stderr, "q7n0_device: %s\n", control.Error().c_str());
            result = 1;
            break;
        }
        DWORD timeout = INFINITE;
        if (const auto due = bridge.NextDueTime()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now()).count();
            timeout = left <= 0 ? 0 : static_cast<DWORD>(left);
        }
        const HANDLE events[] = {stop.Get(), control.TakeEvent()};
        const DWORD waited = WaitForMultipleObjects(2, events, FALSE, timeout);
        if (waited == WAIT_OBJECT_0)
            break;
        if (waited == WAIT_OBJECT_0 + 1) {
            for (const Q7N0V_OUTPUT_REPORT &report : control.FinishTake())
                bridge.OnOutputReport(report, writtenAt(report.hostTicks), now());
        }
        bridge.AdvanceTo(now());
    }
    control.CancelTake();
    bridge.Stop();
    control.ResetUnit(options.unit);
    log.Write("close");
    return result;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: q7n0_device [--settings <file>] [--unit 0..15] [--serial <text>] [--wait <seconds>] [--stop]\n");
        return 2;
    }
    if (options.stop)
        return StopRunning(options.unit);
    if (options.settingsPath.empty())
        options.settingsPath = SettingsFileFromEnvironment();
    return Run(options);
}
