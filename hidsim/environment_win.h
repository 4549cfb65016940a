// Where the simulated device's settings file is named in the environment:
// the simulated HidDevice.dll and the virtual device's process both look there.
#pragma once

#include <windows.h>

#include <string>

// The value of the environment variable `name`; empty when it is not set.
inline std::wstring EnvironmentValue(const wchar_t *name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

// The settings file named by Q7N0_SIM_SETTINGS; empty when none is.
inline std::wstring SettingsFileFromEnvironment() { return EnvironmentValue(L"Q7N0_SIM_SETTINGS"); }
