// HidDevice.dll over the Windows HID stack: the seven ordinals, exported by
// number only (see hid_device_exports.cmake).
#include <windows.h>

#include "hid_library_win.h"

namespace {

// Made once and never destroyed: notification records must stay valid while
// messages are in flight, and at process exit no destructor may wait for the
// library's threads, which Windows has already ended by then.
HidLibrary &Library()
{
    static HidLibrary *library = new HidLibrary;
    return *library;
}

// No exception may cross the library's boundary: a call that fails inside
// (out of memory, no thread to be had) returns 0.
template <typename Call>
int32_t Guarded(Call call)
{
    try {
        return call(Library());
    } catch (...) {
        return 0;
    }
}

} // namespace

extern "C" {

int32_t HIDDEVICE_CALL HidStartWatching(uintptr_t window, uint32_t message, uint32_t)
{
    return Guarded([&](HidLibrary &library) { return library.StartWatching(window, message); });
}

int32_t HIDDEVICE_CALL HidStopWatching(uint32_t)
{
    return Guarded([&](HidLibrary &library) { return library.StopWatching(); });
}

int32_t HIDDEVICE_CALL HidWriteData(uint32_t deviceId, const uint8_t *data, uint32_t length, uint32_t)
{
    return Guarded([&](HidLibrary &library) { return library.WriteData(deviceId, data, length); });
}

int32_t HIDDEVICE_CALL HidWriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length, uint32_t)
{
    return Guarded([&](HidLibrary &library) { return library.WriteReport(deviceId, report, length); });
}

int32_t HIDDEVICE_CALL HidReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length, uint32_t)
{
    return Guarded([&](HidLibrary &library) { return library.ReadReport(deviceId, buffer, length); });
}

int32_t HIDDEVICE_CALL HidSetFilter(const DeviceFilter *filter, uint32_t)
{
    return Guarded([&](HidLibrary &library) { return library.SetFilter(filter); });
}

int32_t HIDDEVICE_CALL HidSetInputCallback(InputReportCallback callback, uint32_t)
{
    return Guarded([&](HidLibrary &library) { return library.SetInputCallback(callback); });
}

} // extern "C"
