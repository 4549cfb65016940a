#include "hid_device_loader_win.h"

#include "system_error_text_win.h"
#include "system_library_win.h"

#include <windows.h>

namespace {

std::wstring SystemText(DWORD code)
{
    const std::wstring message = SystemMessage(code);
    return message.empty() ? L"error " + std::to_wstring(code) : message;
}

// GetProcAddress by ordinal, cast to the call's type.
template <typename Function>
bool Resolve(HMODULE module, HidOrdinal ordinal, Function &target)
{
    target = EntryOf<Function>(module, MAKEINTRESOURCEA(ordinal));
    return target != nullptr;
}

} // namespace

HidDeviceLibrary::~HidDeviceLibrary() { Unload(); }

void HidDeviceLibrary::Unload()
{
    if (module_ != nullptr)
        FreeLibrary(static_cast<HMODULE>(module_));
    module_ = nullptr;
    api_ = HidDeviceApi{};
    choice_ = HidUnitChoiceApi{};
}

bool HidDeviceLibrary::Load(const std::wstring &folder)
{
    Unload();
    error_.clear();
    const std::wstring path = folder + HID_DEVICE_LIBRARY_NAME;
    // By full path, and its own imports from System32 alone: the hardware
    // library imports hid.dll, which is not a known DLL, so with its folder
    // searched a hid.dll left beside the program (in a downloads folder, say)
    // would be loaded and run in place of the system's.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        error_ = std::wstring(L"LoadLibrary ") + HID_DEVICE_LIBRARY_NAME + L": " + SystemText(GetLastError());
        return false;
    }
    module_ = module;
    struct Entry {
        HidOrdinal ordinal;
        bool resolved;
    };
    const Entry entries[] = {
        {ORDINAL_START_WATCHING, Resolve(module, ORDINAL_START_WATCHING, api_.startWatching)},
        {ORDINAL_STOP_WATCHING, Resolve(module, ORDINAL_STOP_WATCHING, api_.stopWatching)},
        {ORDINAL_WRITE_DATA, Resolve(module, ORDINAL_WRITE_DATA, api_.writeData)},
        {ORDINAL_WRITE_REPORT, Resolve(module, ORDINAL_WRITE_REPORT, api_.writeReport)},
        {ORDINAL_READ_REPORT, Resolve(module, ORDINAL_READ_REPORT, api_.readReport)},
        {ORDINAL_SET_FILTER, Resolve(module, ORDINAL_SET_FILTER, api_.setFilter)},
        {ORDINAL_SET_INPUT_CALLBACK, Resolve(module, ORDINAL_SET_INPUT_CALLBACK, api_.setInputCallback)},
    };
    for (const Entry &entry : entries) {
        if (!entry.resolved) {
            error_ = std::wstring(HID_DEVICE_LIBRARY_NAME) + L" has no ordinal " + std::to_wstring(entry.ordinal);
            Unload();
            return false;
        }
    }
    choice_.listUnits = EntryOf<HidListUnitsFn>(module, EXPORT_LIST_UNITS);
    choice_.chooseUnit = EntryOf<HidChooseUnitFn>(module, EXPORT_CHOOSE_UNIT);
    if (choice_.listUnits == nullptr || choice_.chooseUnit == nullptr)
        choice_ = HidUnitChoiceApi{};
    return true;
}
