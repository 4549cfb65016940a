// Which attached HID collections a DeviceFilter selects. Shared by the hardware
// library and the simulated device so that both watch exactly the same things.
#pragma once

#include <cstdint>

#include "hid_device_api.h"

// What the HID stack tells about one collection of an attached device.
struct CollectionIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t usage = 0;
    uint16_t usagePage = 0;
};

// True when the collection belongs to the filter's device and one of its pairs.
bool FilterMatches(const DeviceFilter &filter, const CollectionIdentity &collection);

// True when the filter names the device at all (vendor and product ids).
bool FilterMatchesDevice(const DeviceFilter &filter, uint16_t vendorId, uint16_t productId);
