// What the device process asks of the bus driver for its unit. The control
// device answers on Windows; the bridge's test records the calls instead.
// Portable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vdevice_protocol.h"

class DriverPort {
public:
    virtual ~DriverPort() = default;
    // Plugs the unit in as this vendor and product (both collections arrive)
    // or pulls it out; the generation of each collection present afterwards,
    // 0 for one that is not, or nothing when the driver refused.
    virtual std::optional<std::array<uint32_t, Q7N0V_COLLECTION_COUNT>> SetUnit(bool attached, uint16_t vendorId,
                                                                                uint16_t productId) = 0;
    // One collection leaves or arrives as a new device node; the generation
    // of the arrival (or of what left), or nothing when the driver refused.
    virtual std::optional<uint32_t> SetPresence(uint32_t collection, bool present) = 0;
    // An input report on the command collection; Q7N0V_INPUT_*, or nothing
    // when the driver refused.
    virtual std::optional<uint32_t> SendInput(const uint8_t *report, std::size_t length) = 0;
    // Has the driver fail writes to one collection from now on: of those
    // whose command byte is `command` (or any, Q7N0V_ANY_COMMAND), `skip` go
    // through and the `count` after them fail; false when the driver refused.
    virtual bool ArmRefusal(uint32_t collection, uint32_t command, uint32_t skip, uint32_t count) = 0;
};
