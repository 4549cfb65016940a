/*
 * Copies records into fixed slots in rotation, under a lock.
 */
#include "notification_ring.h"

_DEVICE_STATE *NotificationRing::Store(const _DEVICE_STATE &state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    _DEVICE_STATE *slot = &slots_[next_];
    *slot = state;
    // Slot 4095 wraps to 0.
    next_ = (next_ + 1) % SLOT_COUNT;
    return slot;
}
