// Which collections a filter selects.
#include <gtest/gtest.h>

#include "device_filter_match.h"

namespace {

TEST(FilterMatch, SelectsTheQ7N0sTwoCollectionsOnly)
{
    const DeviceFilter filter = MakeQ7N0Filter();
    struct Case {
        const char *label;
        CollectionIdentity collection;
        bool selected;
    };
    // Usage and page count only as a pair. The third case takes each half from a different valid
    // pair, so testing the halves separately would select it.
    const Case cases[] = {
        {"data collection", {Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID, DATA_USAGE, DATA_USAGE_PAGE}, true},
        {"command collection", {Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID, COMMAND_USAGE, COMMAND_USAGE_PAGE}, true},
        {"usage of one pair, page of the other",
         {Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID, COMMAND_USAGE, DATA_USAGE_PAGE},
         false},
        {"other collection of the device", {Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID, 6, 1}, false},
        {"other product", {Q7N0_VENDOR_ID, 0x600C, DATA_USAGE, DATA_USAGE_PAGE}, false},
        {"other vendor", {0x046D, Q7N0_PRODUCT_ID, DATA_USAGE, DATA_USAGE_PAGE}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FilterMatches(filter, c.collection), c.selected) << c.label;
}

TEST(FilterMatch, LooksOnlyAtThePairsInUse)
{
    DeviceFilter filter = MakeQ7N0Filter();
    // The command pair stays in the record but falls outside the count, so it must not match;
    // raising the count below brings it back.
    filter.pairCount = 1; // data only
    const CollectionIdentity command{Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID, COMMAND_USAGE, COMMAND_USAGE_PAGE};
    EXPECT_FALSE(FilterMatches(filter, command));

    // A count beyond the ten pairs reads no further than the record.
    filter.pairCount = 0xFFFFFFFF;
    // Index 9 is the last of the ten pairs: a count cut down to 9 instead of 10 would miss it.
    filter.pairs[9] = {6, 1};
    EXPECT_TRUE(FilterMatches(filter, command));
    EXPECT_TRUE(FilterMatches(filter, {Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID, 6, 1}));

    // A filter that was never filled in selects nothing, not even the collection matched above.
    EXPECT_FALSE(FilterMatches(DeviceFilter{}, command));
}

} // namespace
