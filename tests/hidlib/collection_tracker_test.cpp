// Device ids and the notifications that successive scans of the HID stack give.
#include <gtest/gtest.h>

#include "collection_tracker.h"

namespace {

const FoundCollection DATA{u"\\\\?\\hid#vid_12cf&pid_600b&col01", DATA_USAGE, DATA_USAGE_PAGE, {}, {}};
const FoundCollection COMMAND{u"\\\\?\\hid#vid_12cf&pid_600b&col02", COMMAND_USAGE, COMMAND_USAGE_PAGE, {}, {}};

// "+1:0001" for an arrival of id 1 with usage 1, "-2:ff00" for a removal.
std::string Describe(const std::vector<_DEVICE_STATE> &changes)
{
    std::string text;
    for (const _DEVICE_STATE &change : changes) {
        char item[32];
        std::snprintf(item, sizeof item, "%s%c%u:%04x", text.empty() ? "" : " ", change.state == 1 ? '+' : '-',
                      static_cast<unsigned>(change.dwDeviceID), static_cast<unsigned>(change.usage));
        text += item;
    }
    return text;
}

TEST(CollectionTracker, GivesIdsFromOneAndNewIdsAfterAReturn)
{
    CollectionTracker tracker;
    EXPECT_EQ(Describe(tracker.Update({DATA, COMMAND})), "+1:ff00 +2:0001");
    EXPECT_EQ(Describe(tracker.Update({DATA, COMMAND})), "");
    EXPECT_EQ(Describe(tracker.Update({DATA})), "-2:0001");
    EXPECT_EQ(Describe(tracker.Update({})), "-1:ff00");
    EXPECT_EQ(Describe(tracker.Update({COMMAND, DATA})), "+3:0001 +4:ff00");
    // Removals come before arrivals in one scan.
    const FoundCollection replugged{u"\\\\?\\hid#other-port", DATA_USAGE, DATA_USAGE_PAGE, {}, {}};
    EXPECT_EQ(Describe(tracker.Update({COMMAND, replugged})), "-4:ff00 +5:ff00");
}

TEST(CollectionTracker, AnnouncesWhatIsPresentInOrderOfArrival)
{
    CollectionTracker tracker;
    tracker.Update({COMMAND});
    tracker.Update({COMMAND, DATA});
    EXPECT_EQ(Describe(tracker.PresentAsArrivals()), "+1:0001 +2:ff00");
    EXPECT_EQ(tracker.PathOf(2), DATA.path);
    EXPECT_FALSE(tracker.PathOf(0).has_value());
    EXPECT_FALSE(tracker.PathOf(3).has_value());
}

TEST(CollectionTracker, IdsWrapPastTheTopSkippingThoseInUse)
{
    CollectionTracker tracker;
    tracker.Update({COMMAND}); // keeps id 1 throughout
    // DATA comes and goes until the ids run out at 0xFFFF.
    for (unsigned cycle = 2; cycle < 0xFFFF; ++cycle) {
        tracker.Update({COMMAND, DATA});
        tracker.Update({COMMAND});
    }
    EXPECT_EQ(Describe(tracker.Update({COMMAND, DATA})), "+65535:ff00");
    tracker.Update({COMMAND});
    EXPECT_EQ(Describe(tracker.Update({COMMAND, DATA})), "+2:ff00");
}

} // namespace
