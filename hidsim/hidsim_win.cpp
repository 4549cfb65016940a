// HidDevice.dll of the simulated Q7N0: the portable runtime behind the shared
// export table; notifications are posted to the window with PostMessageW.
//
// Settings come from the file named by the environment variable
// Q7N0_SIM_SETTINGS, or else from HidDeviceSim.ini beside this DLL, or else
// the defaults; they are read once, at the first call.
#include <windows.h>

#include <filesystem>
#include <string>

#include "environment_win.h"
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

SimRuntime *MakeRuntime()
{
    std::filesystem::path settingsPath = SettingsFileFromEnvironment();
    if (settingsPath.empty()) {
        const auto besideDll = ThisModuleFolder() / L"HidDeviceSim.ini";
        std::error_code error;
        if (std::filesystem::exists(besideDll, error))
            settingsPath = besideDll;
    }
    const SettingsParse settings = LoadSimSettings(settingsPath);
    // Made once and never destroyed: notification records must stay valid
    // while messages are in flight, and at process exit no destructor may wait
    // for the delivery thread, which Windows has already ended by then.
    static WindowPoster *poster = new WindowPoster;
    return new SimRuntime(settings, settingsPath.u8string(), *poster);
}

} // namespace

HidDeviceBackend &TheHidDeviceBackend()
{
    static SimRuntime *runtime = MakeRuntime();
    return *runtime;
}
