// What the virtual device's poll loop needs of a unit beside the bridge's
// port: the open file of each collection to poll, and the reading of what
// the host wrote. A unit over uhid and a unit behind a USB gadget give it.
#pragma once

#include <cstdint>
#include <optional>

#include "driver_port.h"
#include "vdevice_protocol.h"

class LinuxUnitPort : public DriverPort {
public:
    // The open file of a collection, -1 while it is away: what to poll.
    virtual int FileOf(uint32_t collection) const = 0;
    // Reads what the collection's file has; an output report the host wrote
    // comes back, nothing for anything else.
    virtual std::optional<Q7N0V_OUTPUT_REPORT> TakeEvent(uint32_t collection) = 0;
};
