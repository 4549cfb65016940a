// What a HidDevice.dll of ours answers its seven ordinals and its two named
// exports with: the hardware library and the simulated device each implement
// this once, and the shared export table (hid_device_exports_win.cpp)
// forwards every call to it.
#pragma once

#include <string>
#include <vector>

#include "hid_device_api.h"
#include "hid_unit_choice.h"

class HidDeviceBackend {
public:
    virtual ~HidDeviceBackend() = default;
    virtual int32_t SetFilter(const DeviceFilter *filter) = 0;                                  // ordinal 7
    virtual int32_t SetInputCallback(InputReportCallback callback) = 0;                         // ordinal 8
    virtual int32_t StartWatching(uintptr_t window, uint32_t message) = 0;                      // ordinal 2
    virtual int32_t StopWatching() = 0;                                                         // ordinal 3
    virtual int32_t WriteData(uint32_t deviceId, const uint8_t *data, uint32_t length) = 0;     // ordinal 4
    virtual int32_t WriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length) = 0; // ordinal 5
    virtual int32_t ReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length) = 0;        // ordinal 6

    // "HidListUnits": the attached units of the Q7N0's vendor, in a stable order.
    virtual std::vector<HidUnitInfo> ListUnits() = 0;
    // "HidChooseUnit": the unit ordinals 2 to 8 present from the next ordinal
    // 2 on (empty: back to no choice); false when the choice is not taken.
    virtual bool ChooseUnit(const std::u16string &serial) = 0;
};

// The library's one backend, made at the first call and never destroyed:
// notification records must stay valid while messages are in flight, and at
// process exit no destructor may wait for the library's threads, which
// Windows has already ended by then. Each library defines it.
HidDeviceBackend &TheHidDeviceBackend();
