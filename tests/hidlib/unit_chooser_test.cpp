// Which unit the library presents when two Q7N0s are attached, scan by scan.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "unit_chooser.h"
#include "utf8_text.h"

namespace {

using std::chrono::milliseconds;

// One collection of a unit: its unit key, serial and usage.
struct Member {
    const char16_t *unit;
    const char16_t *serial;
    uint16_t usage;
};

// Units A and B with their own serials, A after a re-enumeration (new device
// nodes, same serial), C a twin of A with A's serial; the device nodes as
// Wine's bus lists them (mi_00 and mi_01 of one instance). X and Y have both
// collections in one interface (col01, col02 of one USB device node), X2 is X
// after a re-enumeration. N has no unit key; M, a second one, neither.
const std::map<std::string, Member> &Members()
{
    static const std::map<std::string, Member> members = {
        {"A1c", {u"Q7N0VBUS\\VID_12CF&PID_600B\\0&5&0001", u"SA", COMMAND_USAGE}},
        {"A1d", {u"Q7N0VBUS\\VID_12CF&PID_600B\\0&5&0001", u"SA", DATA_USAGE}},
        {"A2c", {u"Q7N0VBUS\\VID_12CF&PID_600B\\0&5&0002", u"SA", COMMAND_USAGE}},
        {"A2d", {u"Q7N0VBUS\\VID_12CF&PID_600B\\0&5&0002", u"SA", DATA_USAGE}},
        {"B1c", {u"Q7N0VBUS\\VID_12CF&PID_600B\\1&5&0001", u"SB", COMMAND_USAGE}},
        {"B1d", {u"Q7N0VBUS\\VID_12CF&PID_600B\\1&5&0001", u"SB", DATA_USAGE}},
        {"C1c", {u"Q7N0VBUS\\VID_12CF&PID_600B\\2&5&0001", u"SA", COMMAND_USAGE}},
        {"C1d", {u"Q7N0VBUS\\VID_12CF&PID_600B\\2&5&0001", u"SA", DATA_USAGE}},
        {"Xc", {u"USB\\VID_12CF&PID_600B\\SX", u"SX", COMMAND_USAGE}},
        {"Xd", {u"USB\\VID_12CF&PID_600B\\SX", u"SX", DATA_USAGE}},
        {"X2c", {u"USB\\VID_12CF&PID_600B\\SX", u"SX", COMMAND_USAGE}},
        {"X2d", {u"USB\\VID_12CF&PID_600B\\SX", u"SX", DATA_USAGE}},
        {"Yc", {u"USB\\VID_12CF&PID_600B\\SY", u"SY", COMMAND_USAGE}},
        {"Yd", {u"USB\\VID_12CF&PID_600B\\SY", u"SY", DATA_USAGE}},
        {"Nc", {u"", u"SN", COMMAND_USAGE}},
        {"Nd", {u"", u"SN", DATA_USAGE}},
        {"Mc", {u"", u"SM", COMMAND_USAGE}},
    };
    return members;
}

// The path is the name, so that the chosen collections read back by name.
std::vector<FoundCollection> Scan(const std::string &names)
{
    std::vector<FoundCollection> scan;
    std::istringstream words(names);
    for (std::string name; words >> name;) {
        const Member &member = Members().at(name);
        const uint16_t page = member.usage == COMMAND_USAGE ? COMMAND_USAGE_PAGE : DATA_USAGE_PAGE;
        scan.push_back({Utf8ToUtf16(name), member.usage, page, member.unit,
                        {Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID, member.serial}});
    }
    return scan;
}

std::string Names(const std::vector<FoundCollection> &chosen)
{
    std::string text;
    for (const FoundCollection &found : chosen)
        text += (text.empty() ? "" : " ") + std::string(found.path.begin(), found.path.end());
    return text;
}

struct Step {
    long long ms;
    const char *scan;
    const char *presented;
};

struct ChooserCase {
    const char *label;
    std::vector<Step> steps;
};

const std::vector<ChooserCase> CASES = {
    {"A arrives first, B later is ignored", {{0, "A1c A1d", "A1c A1d"}, {400, "A1c A1d B1c B1d", "A1c A1d"}}},
    {"B arrives first, A later is ignored", {{0, "B1d B1c", "B1d B1c"}, {400, "A1c B1d A1d B1c", "B1d B1c"}}},
    {"one scan finds both: the first found", {{0, "B1c A1c A1d B1d", "B1c B1d"}}},
    {"one collection of the unit arrives first", {{0, "A1c", "A1c"}, {50, "A1c B1c B1d A1d", "A1c A1d"}}},
    {"A re-enumerates while B stays: A comes back, B never presented",
     {{0, "A1c A1d B1c B1d", "A1c A1d"},
      {1000, "A1d B1c B1d", "A1d"},
      {1050, "B1c B1d", ""},
      {2550, "B1c B1d A2c", "A2c"},
      {2600, "B1c B1d A2c A2d", "A2c A2d"},
      {40000, "B1c B1d A2c A2d", "A2c A2d"}}},
    {"A leaves for good: B after the wait, and kept when A is back",
     {{0, "A1c A1d B1c B1d", "A1c A1d"},
      {1000, "B1c B1d", ""},
      {30999, "B1c B1d", ""},
      {31000, "B1c B1d", "B1c B1d"},
      {32000, "A2c A2d B1c B1d", "B1c B1d"}}},
    {"a unit plugged in during the wait is not the one that left",
     {{0, "A1c A1d", "A1c A1d"}, {100, "", ""}, {200, "B1c B1d", ""}, {30100, "B1c B1d", "B1c B1d"}}},
    {"a twin with the same serial that stayed is not taken for the unit that came back",
     {{0, "A1c A1d C1c C1d", "A1c A1d"}, {100, "C1c C1d", ""}, {1600, "C1c C1d A2c A2d", "A2c A2d"}}},
    {"col layout: X first, Y ignored, X back after a re-enumeration",
     {{0, "Xc Xd Yc Yd", "Xc Xd"}, {1000, "Yc Yd", ""}, {2500, "Yc Yd X2c X2d", "X2c X2d"}}},
    {"col layout: Y first, X later is ignored", {{0, "Yc Yd", "Yc Yd"}, {300, "Xc Xd Yc Yd", "Yc Yd"}}},
    {"without unit keys the serials tell the units apart",
     {{0, "Nc Mc Nd", "Nc Nd"}, {100, "Mc", ""}, {200, "Mc Nd Nc", "Nd Nc"}}},
};

void ExpectSteps(UnitChooser &chooser, const std::vector<Step> &steps, const char *label)
{
    for (const Step &step : steps)
        EXPECT_EQ(Names(chooser.Choose(Scan(step.scan), milliseconds(step.ms))), step.presented)
            << label << ", at " << step.ms << " ms";
}

TEST(UnitChooser, PresentsOneUnitScanByScan)
{
    for (const ChooserCase &test : CASES) {
        UnitChooser chooser;
        ExpectSteps(chooser, test.steps, test.label);
    }
}

struct ChoiceCase {
    const char *label;
    const char16_t *serial;
    std::vector<Step> steps;
};

const std::vector<ChoiceCase> CHOICE_CASES = {
    {"B chosen, A found first", u"SB", {{0, "A1c A1d B1c B1d", "B1c B1d"}}},
    {"the chosen unit absent: nothing, then it as it arrives",
     u"SB",
     {{0, "A1c A1d", ""}, {500, "A1c A1d B1c", "B1c"}, {550, "A1c A1d B1c B1d", "B1c B1d"}}},
    {"A chosen re-enumerates while B stays: nothing meanwhile, even after the wait",
     u"SA",
     {{0, "B1c B1d A1c A1d", "A1c A1d"},
      {1000, "B1c B1d", ""},
      {40000, "B1c B1d", ""},
      {41000, "B1c B1d A2c A2d", "A2c A2d"}}},
    {"B chosen leaves for good: A is never presented in its place",
     u"SB",
     {{0, "A1c A1d B1c B1d", "B1c B1d"}, {1000, "A1c A1d", ""}, {60000, "A1c A1d", ""}}},
    {"two units share the chosen serial: the one that left is taken back", u"SA",
     {{0, "C1c C1d A1c A1d", "C1c C1d"}, {100, "A1c A1d", ""}, {1600, "A1c A1d C1c C1d", "C1c C1d"}}},
    {"a serial no unit has: nothing, ever", u"SZ", {{0, "A1c A1d B1c B1d", ""}, {31000, "A1c A1d B1c B1d", ""}}},
    {"without unit keys", u"SM", {{0, "Nc Mc Nd", "Mc"}}},
    {"col layout: Y chosen, followed across its re-enumeration", u"SX",
     {{0, "Yc Yd Xc Xd", "Xc Xd"}, {1000, "Yc Yd", ""}, {2500, "Yc Yd X2c X2d", "X2c X2d"}}},
};

TEST(UnitChooser, PresentsOnlyTheChosenUnit)
{
    for (const ChoiceCase &test : CHOICE_CASES) {
        UnitChooser chooser;
        chooser.SetChoice(test.serial);
        ExpectSteps(chooser, test.steps, test.label);
    }
}

TEST(UnitChooser, ANewChoiceStartsAfreshTheSameOneKeepsTheWait)
{
    UnitChooser chooser;
    chooser.SetChoice(u"SB");
    ExpectSteps(chooser, {{0, "A1c A1d B1c B1d", "B1c B1d"}}, "B chosen");
    chooser.SetChoice(u"");
    ExpectSteps(chooser, {{100, "A1c A1d B1c B1d", "A1c A1d"}}, "no choice: the first found");

    // A chosen and away, its twin C present: the same choice again still
    // waits for A, so C is not taken when A comes back after it.
    chooser.SetChoice(u"SA");
    ExpectSteps(chooser, {{200, "A1c A1d C1c C1d", "A1c A1d"}, {300, "C1c C1d", ""}}, "A chosen, then away");
    chooser.SetChoice(u"SA");
    ExpectSteps(chooser, {{1800, "C1c C1d A2c A2d", "A2c A2d"}}, "A back after the same choice");
}

TEST(UnitChooser, SaysHowLongItWaitsForTheUnitThatLeft)
{
    UnitChooser chooser;
    chooser.Choose(Scan("A1c A1d B1c B1d"), milliseconds(0));
    EXPECT_FALSE(chooser.WaitLeft(milliseconds(500)).has_value());
    chooser.Choose(Scan("B1c B1d"), milliseconds(1000));
    EXPECT_EQ(chooser.WaitLeft(milliseconds(11000)), UnitChooser::HOLD - milliseconds(10000));
    EXPECT_EQ(chooser.WaitLeft(milliseconds(1000) + UnitChooser::HOLD + milliseconds(5)), milliseconds(0));
    chooser.Choose(Scan("B1c B1d A2c"), milliseconds(2000));
    EXPECT_FALSE(chooser.WaitLeft(milliseconds(2000)).has_value());
}

struct KeyCase {
    const char16_t *parent;
    const char16_t *grandparent;
    const char16_t *unit;
};

TEST(UnitKeyOf, FindsTheDeviceNodeOfTheUnit)
{
    const KeyCase cases[] = {
        // Wine's bus: the interfaces are children of the bus, sharing one instance.
        {u"Q7N0VBUS\\VID_12CF&PID_600B&MI_00\\0&21329a04&0001", u"ROOT\\Q7N0VBUS\\0000",
         u"Q7N0VBUS\\VID_12CF&PID_600B\\0&21329A04&0001"},
        {u"Q7N0VBUS\\VID_12CF&PID_600B&MI_01\\0&21329a04&0001", u"ROOT\\Q7N0VBUS\\0000",
         u"Q7N0VBUS\\VID_12CF&PID_600B\\0&21329A04&0001"},
        // A USB composite device: the interfaces are children of the device.
        {u"USB\\VID_12CF&PID_600B&MI_00\\7&1a2b3c&0&0000", u"USB\\VID_12CF&PID_600B\\Q7N0-0042",
         u"USB\\VID_12CF&PID_600B\\Q7N0-0042"},
        {u"usb\\vid_12cf&pid_600b&mi_01\\7&1a2b3c&0&0001", u"usb\\vid_12cf&pid_600b\\q7n0-0042",
         u"USB\\VID_12CF&PID_600B\\Q7N0-0042"},
        // Both collections in one interface: their parent is the device.
        {u"USB\\VID_12CF&PID_600B\\Q7N0-0042", u"USB\\ROOT_HUB30\\4&2f5e&0&0", u"USB\\VID_12CF&PID_600B\\Q7N0-0042"},
        {u"", u"", u""},
    };
    for (const KeyCase &test : cases) {
        const std::u16string unit = UnitKeyOf(test.parent, test.grandparent);
        EXPECT_EQ(unit, test.unit) << std::string(unit.begin(), unit.end());
    }
}

} // namespace
