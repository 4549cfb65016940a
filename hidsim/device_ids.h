// The 16-bit ids a library gives the collections it presents. Every arrival
// takes the next one, so a device that comes back has new ids and a report
// to an id it had before reaches nothing. All units of one library draw from
// one source, so that an id never names collections of two units at once.
#pragma once

#include <cstdint>
#include <set>

class DeviceIdSource {
public:
    // The next id after the last one taken that no present collection holds;
    // after 0xFFFF it starts again at 1 (0 is never an id).
    uint16_t Take();
    // The collection that held `id` is gone.
    void Release(uint16_t id);

private:
    uint16_t last_ = 0;
    std::set<uint16_t> held_;
};
