// Which writes a virtual unit fails, as the Windows bus driver counts them.
#include <gtest/gtest.h>

#include "armed_refusals.h"

namespace {

struct Write {
    uint32_t collection;
    uint8_t command;
    bool refused;
};

// Each row arms its refusals first and then offers its writes in order; an armed entry lists unit,
// collection, command, skip and count.
struct RefusalCase {
    const char *label;
    std::vector<Q7N0V_REFUSAL> armed; // unit unused
    std::vector<Write> writes;
};

TEST(ArmedRefusals, CountsTheMatchingWritesOfEachRefusalOnItsOwn)
{
    const uint32_t C = Q7N0V_COLLECTION_COMMAND;
    const uint32_t D = Q7N0V_COLLECTION_DATA;
    // In the third row packet 0 fails by the first refusal and also uses up the second's skip of
    // 1, so packet 1 fails and packet 2 goes. If a refused packet did not count for the other
    // refusal, packet 1 would go and packet 2 fail instead.
    const std::vector<RefusalCase> cases = {
        {"the first enter-update fails, the second goes",
         {{0, C, 0x30, 0, 1}},
         {{C, 0x80, false}, {C, 0x30, true}, {C, 0x30, false}}},
        {"packet 2 of the data: the header does not count",
         {{0, D, Q7N0V_ANY_COMMAND, 2, 1}},
         {{C, 0x32, false}, {D, 0x11, false}, {D, 0x22, false}, {D, 0x33, true}, {D, 0x44, false}}},
        {"two refusals, packets 0 and 1, both count every packet",
         {{0, D, Q7N0V_ANY_COMMAND, 0, 1}, {0, D, Q7N0V_ANY_COMMAND, 1, 1}},
         {{D, 0, true}, {D, 0, true}, {D, 0, false}}},
        {"a count of two fails two in a row",
         {{0, C, 0x32, 1, 2}},
         {{C, 0x32, false}, {C, 0x32, true}, {C, 0x32, true}, {C, 0x32, false}}},
    };
    for (const RefusalCase &row : cases) {
        SCOPED_TRACE(row.label);
        // A new object for each row, so no count left over from one row can fail a write of the
        // next.
        ArmedRefusals refusals;
        for (const Q7N0V_REFUSAL &refusal : row.armed)
            ASSERT_TRUE(refusals.Arm(refusal.collection, refusal.command, refusal.skip, refusal.count));
        for (std::size_t index = 0; index < row.writes.size(); ++index)
            EXPECT_EQ(refusals.Take(row.writes[index].collection, row.writes[index].command), row.writes[index].refused)
                << "write " << index;
    }
}

TEST(ArmedRefusals, RefusesWhatCannotBeArmedAndForgetsAllWhenCleared)
{
    ArmedRefusals refusals;
    EXPECT_FALSE(refusals.Arm(Q7N0V_COLLECTION_DATA, Q7N0V_ANY_COMMAND, 0, 0)) << "a count of 0";
    EXPECT_FALSE(refusals.Arm(Q7N0V_COLLECTION_COUNT, Q7N0V_ANY_COMMAND, 0, 1)) << "no such collection";
    // The two failed calls above must not have used a slot, or the last of these would not fit.
    for (uint32_t index = 0; index < Q7N0V_MAX_REFUSALS; ++index)
        EXPECT_TRUE(refusals.Arm(Q7N0V_COLLECTION_DATA, Q7N0V_ANY_COMMAND, index, 1));
    EXPECT_FALSE(refusals.Arm(Q7N0V_COLLECTION_DATA, Q7N0V_ANY_COMMAND, 0, 1)) << "one more than the driver keeps";
    refusals.Clear();
    // Index 0 was armed with a skip of 0, so this write would fail if Clear had left that entry.
    EXPECT_FALSE(refusals.Take(Q7N0V_COLLECTION_DATA, 0));
}

} // namespace
