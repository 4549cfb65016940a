/*
 * Runs ParseButtonLayout over a table of description strings and compares the edges, tooltip and
 * toggle flag it returns. The rows describe a tolerant parser: the first comma-separated field is
 * skipped, up to four numbers are read until one fails, and the tooltip is cut out by its commas
 * whether or not the numbers were complete. Rows share no state.
 */
#include "button_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

struct LayoutCase {
    const char *label;
    std::u16string description;
    // These are edges, not the width and height written in the description: left 23 with width 80
    // gives right 103.
    std::int32_t left, top, right, bottom;
    std::u16string tipText;
    // Set by an exact-case TRUE after the first field, even one inside the tooltip.
    bool isToggle;
};

// Sums are held at these limits too: 2147483600 + 1000 would overflow, so right becomes kMax.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Numbers the scan does not reach count as 0, so stopping after width 3 leaves bottom equal to
// top. The tooltip lies between the last two commas, which in B,7,8 is 7.
const LayoutCase kCases[] = {
    {"all seven fields", u"Update,23,150,80,25,Start the update,FALSE", 23, 150, 103, 175, u"Start the update", false},
    {"flag TRUE makes a toggle", u"Mute,5,6,10,20,Sound on or off,TRUE", 5, 6, 15, 26, u"Sound on or off", true},
    {"lower-case true is no toggle", u"Mute,5,6,10,20,Sound,true", 5, 6, 15, 26, u"Sound", false},
    {"TRUE inside the tooltip", u"B,1,2,3,4,Keeps TRUE state,FALSE", 1, 2, 4, 6, u"Keeps TRUE state", true},
    {"TRUE in the ignored first field", u"TRUE,1,2,3,4,tip,FALSE", 1, 2, 4, 6, u"tip", false},
    {"first field missing shifts the numbers", u"23,150,80,25,Start,FALSE", 150, 80, 175, 80, u"Start", false},
    {"stops after the height", u"B,1,2,3,4", 1, 2, 4, 6, u"3", false},
    {"flag missing", u"B,1,2,3,4,tip", 1, 2, 4, 6, u"4", false},
    {"empty description", u"", 0, 0, 0, 0, u"", false},
    {"no comma at all", u"Update", 0, 0, 0, 0, u"", false},
    {"two numbers only", u"B,7,8", 7, 8, 7, 8, u"7", false},
    {"blanks before numbers are skipped", u"B, 1,\t2,\n3, 4,tip,FALSE", 1, 2, 4, 6, u"tip", false},
    {"a blank before a comma stops the scan", u"B,1,2,3 ,4,tip,FALSE", 1, 2, 4, 2, u"tip", false},
    {"a letter stops the scan", u"B,1,x2,3,4,tip,FALSE", 1, 0, 1, 0, u"tip", false},
    {"signs", u"B,-5,+6,10,10,tip,FALSE", -5, 6, 5, 16, u"tip", false},
    {"line breaks around the value", u"\r\n    Update,23,150,80,25,Start,FALSE\r\n  ", 23, 150, 103, 175, u"Start",
     false},
    {"numbers beyond 32 bits are held at the limit", u"B,99999999999,-99999999999,5,-5,t,F", kMax, kMin, kMax, kMin,
     u"t", false},
    {"right edge beyond 32 bits is held at the limit", u"B,2147483600,0,1000,1,t,F", 2147483600, 0, kMax, 1, u"t",
     false},
};

TEST(ParseButtonLayout, Cases)
{
    for (const LayoutCase &c : kCases) {
        SCOPED_TRACE(c.label);
        const ButtonLayout layout = ParseButtonLayout(c.description);
        EXPECT_EQ(layout.left, c.left);
        EXPECT_EQ(layout.top, c.top);
        EXPECT_EQ(layout.right, c.right);
        EXPECT_EQ(layout.bottom, c.bottom);
        EXPECT_EQ(layout.tipText, c.tipText);
        EXPECT_EQ(layout.isToggle, c.isToggle);
    }
}

} // namespace
