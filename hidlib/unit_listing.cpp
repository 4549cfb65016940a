/*
 * Reduces scanned collections to one entry per physical unit, sorts the units and makes a record
 * of each.
 */
#include "unit_listing.h"

#include <algorithm>
#include <tuple>

#include "unit_chooser.h"
#include "unit_choice.h"

namespace {

struct ListedUnit {
    std::u16string key;
    UnitIdentity identity;

    bool operator<(const ListedUnit &other) const
    {
        // The key comes last and decides only between units with equal serial, vendor and product;
        // as keys are unique in the list, no two units tie.
        return std::tie(identity.serial, identity.vendorId, identity.productId, key) <
               std::tie(other.identity.serial, other.identity.vendorId, other.identity.productId, other.key);
    }
};

} // namespace

std::vector<HidUnitInfo> ListUnits(const std::vector<FoundCollection> &collections)
{
    std::vector<ListedUnit> units;
    for (const FoundCollection &found : collections) {
        const std::u16string key = UnitGroupOf(found);
        // Compared by key, so devices with equal serials stay separate when their unit keys
        // differ.
        const bool known =
            std::any_of(units.begin(), units.end(), [&](const ListedUnit &unit) { return unit.key == key; });
        if (!known)
            units.push_back({key, found.identity});
    }
    std::sort(units.begin(), units.end());
    std::vector<HidUnitInfo> records;
    for (const ListedUnit &unit : units)
        records.push_back(MakeUnitInfo(unit.identity.vendorId, unit.identity.productId, unit.identity.serial));
    return records;
}
