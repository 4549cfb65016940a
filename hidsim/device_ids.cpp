#include "device_ids.h"

uint16_t DeviceIdSource::Take()
{
    // At most two ids per unit are held at a time, so a free one is near.
    do
        last_ = static_cast<uint16_t>(last_ == 0xFFFF ? 1 : last_ + 1);
    while (held_.count(last_) != 0);
    held_.insert(last_);
    return last_;
}

void DeviceIdSource::Release(uint16_t id) { held_.erase(id); }
