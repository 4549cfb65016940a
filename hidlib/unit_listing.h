// The attached units as the library's "HidListUnits" lists them.
#pragma once

#include <vector>

#include "collection_tracker.h"
#include "hid_unit_choice.h"

// One record per unit (UnitGroupOf) among the collections, ordered by serial,
// then vendor and product, then unit key: the same order on every call, also
// after a unit re-enumerated as new device nodes.
std::vector<HidUnitInfo> ListUnits(const std::vector<FoundCollection> &collections);
