// The start of the units' clock as the processes of one run hand it on.
#include <gtest/gtest.h>

#include "sim_clock.h"

namespace {

using namespace std::chrono;

TEST(SimClock, AStartHandedOnIsTheSameStart)
{
    const auto now = steady_clock::now();
    const auto start = now - seconds(12);
    const auto read = ParseSimEpoch(SimEpochText(start), now);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(duration_cast<microseconds>(*read - start).count(), 0);
}

TEST(SimClock, TextThatNamesNoStartOfThisBootIsRefused)
{
    const auto now = steady_clock::now();
    const std::string later = SimEpochText(now + hours(1)); // another boot's, or made up
    for (const std::string &text : {std::string(), std::string("-5"), std::string("12x"), std::string(" 12"),
                                   std::string("99999999999999999999999"), later}) {
        EXPECT_FALSE(ParseSimEpoch(text, now).has_value()) << "\"" << text << "\"";
    }
}

} // namespace
