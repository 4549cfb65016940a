// Loads HidDevice.dll from the executable's folder and fills HidDeviceApi by
// ordinal alone (the library exports no names). Windows only.
#pragma once

#include "hid_device_api.h"
#include "hid_unit_choice.h"

#include <string>

// What the program shows (caption "Q7N0 FW Update", warning icon) before it
// ends when the library cannot be used.
constexpr const wchar_t *TEXT_LIBRARY_MISSING = L"HidDevice.dll is missing or damaged";
constexpr const wchar_t *HID_DEVICE_LIBRARY_NAME = L"HidDevice.dll";

class HidDeviceLibrary {
public:
    HidDeviceLibrary() = default;
    // Unloads the library. Close the link first (DeviceCommands::CloseDeviceLink):
    // the library's threads must not outlive its code.
    ~HidDeviceLibrary();
    HidDeviceLibrary(const HidDeviceLibrary &) = delete;
    HidDeviceLibrary &operator=(const HidDeviceLibrary &) = delete;

    // Load `folder` + "HidDevice.dll" (folder ends in a backslash) and resolve
    // ordinals 2 to 8. False when the file or any ordinal is missing; Error()
    // then says which, and nothing stays loaded.
    bool Load(const std::wstring &folder);
    const HidDeviceApi &Api() const { return api_; }
    // The named exports that list and choose units: both null for a library
    // that lacks either (the window never uses them).
    const HidUnitChoiceApi &UnitChoice() const { return choice_; }
    // "LoadLibrary HidDevice.dll: <system text>" or "HidDevice.dll has no ordinal N".
    const std::wstring &Error() const { return error_; }

private:
    void Unload();

    void *module_ = nullptr; // HMODULE
    HidDeviceApi api_{};
    HidUnitChoiceApi choice_{};
    std::wstring error_;
};
