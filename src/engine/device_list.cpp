/*
 * Holds the listed collections in one vector behind one mutex. Arrive and Remove return the count
 * taken under the same lock as their change, so a caller judges completeness by its own step and
 * not by a later read. Entries keep the whole record; ids are cut to their low 16 bits only when
 * compared or handed out.
 */
#include "device_list.h"

#include <algorithm>

namespace {

uint32_t LowId(uint32_t deviceId) { return deviceId & 0xFFFFu; }

} // namespace

ArrivalResult CollectionList::Arrive(const _DEVICE_STATE &record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto same = std::find_if(entries_.begin(), entries_.end(), [&](const _DEVICE_STATE &entry) {
        return entry.usage == record.usage && entry.usagePage == record.usagePage;
    });
    if (same != entries_.end()) {
        *same = record;
        // A replacement may leave an id looked up earlier out of date, so it counts; an append
        // leaves the other entries' ids valid and does not.
        ++changes_;
        return {true, entries_.size()};
    }
    entries_.push_back(record);
    return {false, entries_.size()};
}

RemovalResult CollectionList::Remove(uint32_t deviceId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.empty())
        return {true, false, 0};
    auto match = std::find_if(entries_.begin(), entries_.end(),
                              [&](const _DEVICE_STATE &entry) { return LowId(entry.dwDeviceID) == LowId(deviceId); });
    if (match == entries_.end())
        return {false, false, entries_.size()};
    entries_.erase(match);
    ++changes_;
    return {false, true, entries_.size()};
}

size_t CollectionList::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

// Takes no lock here: Count() locks the mutex, which is not recursive.
bool CollectionList::IsComplete() const { return IsCompleteCount(Count()); }

uint32_t CollectionList::FindDeviceId(uint16_t usage, uint16_t usagePage) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const _DEVICE_STATE &entry : entries_) {
        if (entry.usage == usage && entry.usagePage == usagePage)
            return LowId(entry.dwDeviceID);
    }
    return 0;
}

std::vector<_DEVICE_STATE> CollectionList::Entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

uint64_t CollectionList::ChangeCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}
