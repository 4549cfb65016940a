// HidDevice.dll of the simulated Q7N0: the seven ordinals, answered by the
// portable runtime; notifications are posted to the window with PostMessageW.
//
// Settings come from the file named by the environment variable
// Q7N0_SIM_SETTINGS, or else from HidDeviceSim.ini beside this DLL, or else
// the defaults; they are read once, at the first call.
#include <windows.h>

#include <exception>
#include <filesystem>
#include <string>

#include "sim_runtime.h"

namespace {

class WindowPoster final : public NotificationPoster {
public:
    bool Post(uintptr_t window, uint32_t message, const _DEVICE_STATE *record) override
    {
        return PostMessageW(reinterpret_cast<HWND>(window), message, 1, reinterpret_cast<LPARAM>(record)) != FALSE;
    }
};

std::filesystem::path ThisModuleFolder()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModuleFolder), &module);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path();
}

std::wstring EnvironmentValue(const wchar_t *name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

SimRuntime *MakeRuntime()
{
    std::filesystem::path settingsPath = EnvironmentValue(L"Q7N0_SIM_SETTINGS");
    if (settingsPath.empty()) {
        const auto besideDll = ThisModuleFolder() / L"HidDeviceSim.ini";
        std::error_code error;
        if (std::filesystem::exists(besideDll, error))
            settingsPath = besideDll;
    }
    SettingsParse settings;
    std::string source;
    if (!settingsPath.empty()) {
        std::string error;
        const std::string text = ReadSettingsFile(settingsPath, error);
        settings = ParseSimSettings(text, settingsPath.parent_path());
        if (!error.empty())
            settings.errors.insert(settings.errors.begin(), error);
        source = settingsPath.u8string();
    }
    // Made once and never destroyed: notification records must stay valid
    // while messages are in flight, and at process exit no destructor may wait
    // for the delivery thread, which Windows has already ended by then.
    static WindowPoster *poster = new WindowPoster;
    return new SimRuntime(settings, source, *poster);
}

SimRuntime *Runtime()
{
    static SimRuntime *runtime = MakeRuntime();
    return runtime;
}

// No exception may cross the library's boundary: a call that fails inside
// (out of memory, no thread to be had) returns 0.
template <typename Call>
int32_t Guarded(Call call)
{
    try {
        return call(*Runtime());
    } catch (...) {
        return 0;
    }
}

} // namespace

extern "C" {

int32_t HIDDEVICE_CALL HidStartWatching(uintptr_t window, uint32_t message, uint32_t)
{
    return Guarded([&](SimRuntime &runtime) { return runtime.StartWatching(window, message); });
}

int32_t HIDDEVICE_CALL HidStopWatching(uint32_t)
{
    return Guarded([&](SimRuntime &runtime) { return runtime.StopWatching(); });
}

int32_t HIDDEVICE_CALL HidWriteData(uint32_t deviceId, const uint8_t *data, uint32_t length, uint32_t)
{
    return Guarded([&](SimRuntime &runtime) { return runtime.WriteData(deviceId, data, length); });
}

int32_t HIDDEVICE_CALL HidWriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length, uint32_t)
{
    return Guarded([&](SimRuntime &runtime) { return runtime.WriteReport(deviceId, report, length); });
}

int32_t HIDDEVICE_CALL HidReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length, uint32_t)
{
    return Guarded([&](SimRuntime &runtime) { return runtime.ReadReport(deviceId, buffer, length); });
}

int32_t HIDDEVICE_CALL HidSetFilter(const DeviceFilter *filter, uint32_t)
{
    return Guarded([&](SimRuntime &runtime) { return runtime.SetFilter(filter); });
}

int32_t HIDDEVICE_CALL HidSetInputCallback(InputReportCallback callback, uint32_t)
{
    return Guarded([&](SimRuntime &runtime) { return runtime.SetInputCallback(callback); });
}

} // extern "C"
