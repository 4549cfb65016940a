// Device ids and arrival/removal bookkeeping for the watched HID collections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hid_device_api.h"

// What stays the same when a device re-enumerates as new device nodes.
struct UnitIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::u16string serial; // the USB serial-number string; empty when it has none

    bool operator==(const UnitIdentity &other) const
    {
        return vendorId == other.vendorId && productId == other.productId && serial == other.serial;
    }
    bool operator!=(const UnitIdentity &other) const { return !(*this == other); }
};

// One matching collection found on a scan of the HID stack.
struct FoundCollection {
    std::u16string path; // the interface path, which identifies the collection
    uint16_t usage = 0;
    uint16_t usagePage = 0;
    // The physical device it belongs to (UnitKeyOf); empty when unknown.
    std::u16string unit;
    // The same device after a re-enumeration, whose device nodes are new.
    UnitIdentity identity;
};

// Gives every present collection a 16-bit id (1 to 0xFFFF, never 0) and turns
// successive scans into the notifications the window gets. An id stays with
// its collection while the collection stays attached, also across a stop and
// a new start of watching, because the updater queries the device with the
// ids it already has right after it starts watching again. A collection that
// goes away and comes back gets a new id, as after a re-enumeration.
class CollectionTracker {
public:
    // Compares a new scan with the collections known so far: removals first,
    // then arrivals, each as the record a notification carries.
    std::vector<_DEVICE_STATE> Update(const std::vector<FoundCollection> &present);

    // Every collection known now, as arrival records (when watching starts).
    std::vector<_DEVICE_STATE> PresentAsArrivals() const;

    // The path of the collection with this id, if one is known.
    std::optional<std::u16string> PathOf(uint16_t deviceId) const;

private:
    struct Known {
        std::u16string path;
        uint16_t id;
        uint16_t usage;
        uint16_t usagePage;
    };
    uint16_t NextFreeId();
    static _DEVICE_STATE Record(uint32_t state, const Known &known);

    std::vector<Known> known_; // in order of arrival
    uint16_t lastId_ = 0;
};
