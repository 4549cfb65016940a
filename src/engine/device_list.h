// CollectionList, the type of the program's DeviceList: the device's HID
// collections that the library reports present, in order of arrival, at most
// one entry per (usage, usagePage). The window thread changes it; the update
// worker and the window thread look ids up. Every operation takes the list's
// own lock for its whole step, so a reader never sees a half-made change.
#pragma once

#include "hid_device_api.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct ArrivalResult {
    bool replaced; // an entry with the same usage and usage page took the new record
    size_t countAfter;
};

struct RemovalResult {
    bool wasEmpty; // nothing to search
    bool removed;  // an entry with that id was removed
    size_t countAfter;
};

class CollectionList {
public:
    // Overwrite the first entry with the record's usage and usage page, or
    // append the record at the tail.
    ArrivalResult Arrive(const _DEVICE_STATE &record);
    // Remove the first entry whose device id (low 16 bits) matches.
    RemovalResult Remove(uint32_t deviceId);
    size_t Count() const;
    // Count even and not zero: both collections are present.
    bool IsComplete() const;
    // Low 16 bits of the id of the first entry with that usage and usage
    // page, 0 when there is none.
    uint32_t FindDeviceId(uint16_t usage, uint16_t usagePage) const;
    std::vector<_DEVICE_STATE> Entries() const;
    // How many entries have gone or been replaced since the start: it moves
    // whenever the device leaves or re-enumerates.
    uint64_t ChangeCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<_DEVICE_STATE> entries_;
    uint64_t changes_ = 0;
};

// The count test on its own, for a count read once.
inline bool IsCompleteCount(size_t count) { return count != 0 && count % 2 == 0; }
