// Which physical device the library presents when more than one is attached.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "collection_tracker.h"

// The key that groups the collections of one physical device, from the device
// ids (`ENUMERATOR\DEVICE\INSTANCE`) of the collection's parent and
// grandparent device nodes; empty when the parent is unknown. A parent whose
// device part has an `MI_xx` segment is one interface of a composite device:
// the unit is the grandparent when that is the composite device itself (its
// device part is the parent's without the segment, as USB's), else the
// parent's id without the segment (a bus that lists the interfaces itself
// gives the siblings one instance, as Wine's). Any other parent holds all of
// the device's collections (`COLxx`) and is the unit. Upper case, as the ids
// compare without regard to case.
std::u16string UnitKeyOf(const std::u16string &parentId, const std::u16string &grandparentId);

// The unit a collection belongs to: its unit key, or for a collection whose
// device nodes cannot be read, a key made of its identity (vendor, product,
// serial), so that such collections group by their serial numbers.
std::u16string UnitGroupOf(const FoundCollection &found);

// Presents the collections of one unit and keeps it while any of its
// collections is present. When the presented unit is gone entirely, for up to
// HOLD it waits for that unit to come back (a re-enumeration brings new device
// nodes, so new unit keys): it takes only a unit that has the same identity
// (vendor, product, serial) and was not present when the presented one left.
// After HOLD it takes the first unit present. Collections without a unit key
// are grouped by their identity.
//
// A program that serves several units chooses one by its serial number: then
// only collections with that serial are looked at, by the same rules, so the
// chosen unit is followed across its re-enumerations and nothing is presented
// while it is away.
class UnitChooser {
public:
    // Longer than the device's re-enumeration into update mode and back (about
    // 10 s) with room for a slow Plug and Play; see README.md.
    static constexpr std::chrono::milliseconds HOLD{30000};

    // The collections of the unit presented after this scan, in scan order;
    // none while waiting for the presented unit to come back. `now` is any
    // clock that only goes forward.
    std::vector<FoundCollection> Choose(const std::vector<FoundCollection> &present, std::chrono::milliseconds now);

    // Presents only the units with this serial from the next Choose on; empty
    // goes back to any unit. A new choice starts afresh: the unit presented so
    // far and any wait for it are forgotten. The same choice again changes
    // nothing.
    void SetChoice(const std::u16string &serial);

    // How long until the wait for the unit that left ends, when a scan would
    // take another unit without any device change; nothing when not waiting.
    std::optional<std::chrono::milliseconds> WaitLeft(std::chrono::milliseconds now) const;

private:
    std::u16string choice_;                   // the chosen serial; empty: any unit
    std::optional<std::u16string> presented_; // the presented unit's key
    UnitIdentity identity_;                   // the identity of the unit presented last
    std::optional<std::chrono::milliseconds> goneAt_;
    std::vector<std::u16string> bystanders_; // units present when the presented one left
};
