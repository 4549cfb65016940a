// HidDevice.dll of the simulated Q7N0: the portable runtime behind the shared
// export table; notifications are posted to the window with PostMessageW.
//
// Settings come from the file named by the environment variable
// Q7N0_SIM_SETTINGS, or else from HidDeviceSim.ini beside this DLL, or else
// the defaults; they are read once, at the first call.
#include <windows.h>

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

} // namespace

HidDeviceBackend &TheHidDeviceBackend()
{
    static SimRuntime *runtime = MakeRuntime();
    return *runtime;
}
