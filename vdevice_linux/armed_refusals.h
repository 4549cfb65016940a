// The writes a virtual unit has been told to fail (DriverPort::ArmRefusal),
// counted as the Windows bus driver counts them: each armed refusal matches
// the writes to its collection whose command byte is its command (or any),
// lets `skip` of them through and fails the `count` after them. Portable.
#pragma once

#include <cstdint>
#include <vector>

#include "vdevice_protocol.h"

class ArmedRefusals {
public:
    // False when the unit has Q7N0V_MAX_REFUSALS armed already or the count is 0.
    bool Arm(uint32_t collection, uint32_t command, uint32_t skip, uint32_t count);
    // One write reached a present collection: true when it is to fail. Every
    // refusal that matches counts it.
    bool Take(uint32_t collection, uint8_t commandByte);
    // The unit was pulled out: nothing stays armed.
    void Clear() { armed_.clear(); }

private:
    std::vector<Q7N0V_REFUSAL> armed_;
};
