#include "device_filter_match.h"

#include <algorithm>
#include <iterator>

bool FilterMatchesDevice(const DeviceFilter &filter, uint16_t vendorId, uint16_t productId)
{
    return filter.vendorId == vendorId && filter.productId == productId;
}

bool FilterMatches(const DeviceFilter &filter, const CollectionIdentity &collection)
{
    if (!FilterMatchesDevice(filter, collection.vendorId, collection.productId))
        return false;
    // A count beyond the record's ten pairs comes from a damaged filter: only
    // the pairs that exist are looked at.
    const auto pairCount = std::min<std::size_t>(filter.pairCount, std::size(filter.pairs));
    for (std::size_t index = 0; index < pairCount; ++index) {
        const auto &pair = filter.pairs[index];
        if (pair.usage == collection.usage && pair.usagePage == collection.usagePage)
            return true;
    }
    return false;
}
