// Home of the _DEVICE_STATE records that notifications point to.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

#include "hid_device_api.h"

// A posted notification carries the address of its record, and the window
// reads it only when it handles the message, long after the post. Records
// therefore live in a ring that is never freed while the library is loaded; a
// slot is written again only after SLOT_COUNT later notifications, so the
// window would have to lag that many device changes behind to see a record
// change under it (a device change brings two to four of them).
class NotificationRing {
public:
    static constexpr std::size_t SLOT_COUNT = 4096;

    // Copies the record into the next slot and returns that slot's address.
    _DEVICE_STATE *Store(const _DEVICE_STATE &state);

private:
    std::mutex mutex_;
    std::array<_DEVICE_STATE, SLOT_COUNT> slots_{};
    std::size_t next_ = 0;
};
