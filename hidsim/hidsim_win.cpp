// HidDevice.dll of the simulated Q7N0: the portable runtime behind the shared
// export table; notifications are posted to the window with PostMessageW.
//
// Settings come from the file named by the environment variable
// Q7N0_SIM_SETTINGS, or else from HidDeviceSim.ini beside this DLL, or else
// the defaults; they are read once, at the first call, with the files of the
// further units they name.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "environment_win.h"
#include "module_file_name_win.h"
#include "sim_clock.h"
#include "sim_runtime.h"

namespace {

class WindowPoster final : public NotificationPoster {
public:
    bool Post(uintptr_t window, uint32_t message, const _DEVICE_STATE *record) override
    {
        return PostMessageW(reinterpret_cast<HWND>(window), message, 1, reinterpret_cast<LPARAM>(record)) != FALSE;
    }
};

// The start of the run's clock: a parent process's, handed on in the
// environment, or now, handed on from here to the processes this one starts.
std::chrono::steady_clock::time_point SharedStart()
{
    const auto now = std::chrono::steady_clock::now();
    const std::wstring name(SIM_EPOCH_VARIABLE, SIM_EPOCH_VARIABLE + std::char_traits<char>::length(SIM_EPOCH_VARIABLE));
    const std::wstring inherited = EnvironmentValue(name.c_str());
    if (const auto start = ParseSimEpoch(std::string(inherited.begin(), inherited.end()), now))
        return *start;
    const std::string text = SimEpochText(now);
    SetEnvironmentVariableW(name.c_str(), std::wstring(text.begin(), text.end()).c_str());
    return now;
}

std::filesystem::path ThisModuleFolder()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModuleFolder), &module);
    return std::filesystem::path(ModuleFileName(module)).parent_path();
}

SimRuntime *MakeRuntime()
{
    std::filesystem::path settingsPath = SettingsFileFromEnvironment();
    const std::filesystem::path dllFolder = ThisModuleFolder();
    // Without its own folder the DLL reads no settings file: a bare name would
    // be looked for in the current folder.
    if (settingsPath.empty() && !dllFolder.empty()) {
        const auto besideDll = dllFolder / L"HidDeviceSim.ini";
        std::error_code error;
        if (std::filesystem::exists(besideDll, error))
            settingsPath = besideDll;
    }
    const std::vector<SimUnitSource> units = LoadSimUnits(settingsPath);
    // Made once and never destroyed: notification records must stay valid
    // while messages are in flight, and at process exit no destructor may wait
    // for the delivery thread, which Windows has already ended by then.
    static WindowPoster *poster = new WindowPoster;
    return new SimRuntime(units, *poster, SharedStart());
}

} // namespace

HidDeviceBackend &TheHidDeviceBackend()
{
    static SimRuntime *runtime = MakeRuntime();
    return *runtime;
}
