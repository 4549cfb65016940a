#include "collection_tracker.h"

#include <algorithm>

std::vector<_DEVICE_STATE> CollectionTracker::Update(const std::vector<FoundCollection> &present)
{
    std::vector<_DEVICE_STATE> changes;
    for (auto entry = known_.begin(); entry != known_.end();) {
        const bool stillThere = std::any_of(present.begin(), present.end(),
                                            [&](const FoundCollection &found) { return found.path == entry->path; });
        if (stillThere) {
            ++entry;
            continue;
        }
        changes.push_back(Record(0, *entry));
        entry = known_.erase(entry);
    }
    for (const FoundCollection &found : present) {
        const bool known =
            std::any_of(known_.begin(), known_.end(), [&](const Known &entry) { return entry.path == found.path; });
        if (known)
            continue;
        known_.push_back(Known{found.path, NextFreeId(), found.usage, found.usagePage});
        changes.push_back(Record(1, known_.back()));
    }
    return changes;
}

std::vector<_DEVICE_STATE> CollectionTracker::PresentAsArrivals() const
{
    std::vector<_DEVICE_STATE> arrivals;
    for (const Known &entry : known_)
        arrivals.push_back(Record(1, entry));
    return arrivals;
}

std::optional<std::u16string> CollectionTracker::PathOf(uint16_t deviceId) const
{
    for (const Known &entry : known_) {
        if (entry.id == deviceId)
            return entry.path;
    }
    return std::nullopt;
}

uint16_t CollectionTracker::NextFreeId()
{
    // Ids count upwards and wrap past 0xFFFF to 1, skipping those in use, so a
    // recent id is not handed out again while a late notification may still
    // name it. A scan finds far fewer than 0xFFFF collections, so one is free.
    for (;;) {
        lastId_ = static_cast<uint16_t>(lastId_ == 0xFFFF ? 1 : lastId_ + 1);
        const bool inUse =
            std::any_of(known_.begin(), known_.end(), [&](const Known &entry) { return entry.id == lastId_; });
        if (!inUse)
            return lastId_;
    }
}

_DEVICE_STATE CollectionTracker::Record(uint32_t state, const Known &known)
{
    _DEVICE_STATE record{};
    record.state = state;
    record.dwDeviceID = known.id;
    record.usage = known.usage;
    record.usagePage = known.usagePage;
    return record;
}
