// The exported entry points of a HidDevice.dll, forwarded to the library's
// backend; the .def file made by hid_device_exports.cmake exports ordinals 2
// to 8 by number only and the two unit calls by name.
#include "hid_device_backend.h"

#include "boundary_guard_win.h"
#include "unit_choice.h"

namespace {

// A call that fails inside with an exception (out of memory, no thread to
// be had) returns 0 to the caller.
template <typename Call>
int32_t Guarded(const char *entryPoint, Call call)
{
    return GuardWin32Boundary(entryPoint, int32_t{0}, [&] { return call(TheHidDeviceBackend()); });
}

} // namespace

extern "C" {

int32_t HIDDEVICE_CALL HidStartWatching(uintptr_t window, uint32_t message, uint32_t)
{
    return Guarded("HidStartWatching",
                   [&](HidDeviceBackend &backend) { return backend.StartWatching(window, message); });
}

int32_t HIDDEVICE_CALL HidStopWatching(uint32_t)
{
    return Guarded("HidStopWatching", [&](HidDeviceBackend &backend) { return backend.StopWatching(); });
}

int32_t HIDDEVICE_CALL HidWriteData(uint32_t deviceId, const uint8_t *data, uint32_t length, uint32_t)
{
    return Guarded("HidWriteData",
                   [&](HidDeviceBackend &backend) { return backend.WriteData(deviceId, data, length); });
}

int32_t HIDDEVICE_CALL HidWriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length, uint32_t)
{
    return Guarded("HidWriteReport",
                   [&](HidDeviceBackend &backend) { return backend.WriteReport(deviceId, report, length); });
}

int32_t HIDDEVICE_CALL HidReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length, uint32_t)
{
    return Guarded("HidReadReport",
                   [&](HidDeviceBackend &backend) { return backend.ReadReport(deviceId, buffer, length); });
}

int32_t HIDDEVICE_CALL HidSetFilter(const DeviceFilter *filter, uint32_t)
{
    return Guarded("HidSetFilter", [&](HidDeviceBackend &backend) { return backend.SetFilter(filter); });
}

int32_t HIDDEVICE_CALL HidSetInputCallback(InputReportCallback callback, uint32_t)
{
    return Guarded("HidSetInputCallback",
                   [&](HidDeviceBackend &backend) { return backend.SetInputCallback(callback); });
}

uint32_t HIDDEVICE_CALL HidListUnits(HidUnitInfo *units, uint32_t capacity)
{
    return GuardWin32Boundary("HidListUnits", uint32_t{0},
                              [&] { return CopyUnitInfos(TheHidDeviceBackend().ListUnits(), units, capacity); });
}

int32_t HIDDEVICE_CALL HidChooseUnit(const char16_t *serial)
{
    return Guarded("HidChooseUnit", [&](HidDeviceBackend &backend) {
        const std::optional<std::u16string> chosen = ReadChosenSerial(serial);
        return chosen && backend.ChooseUnit(*chosen) ? 1 : 0;
    });
}

} // extern "C"
