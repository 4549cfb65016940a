// The boundary of the two unit calls: records copied into the caller's array
// as far as it reaches, and the caller's serial read without running past it.
#include <gtest/gtest.h>

#include <array>

#include "unit_choice.h"

namespace {

std::u16string SerialOf(const HidUnitInfo &info) { return info.serial; }

TEST(UnitChoice, RecordsCarryTheUnitAndASerialCutToFit)
{
    const HidUnitInfo info = MakeUnitInfo(0x12CF, 0x600B, u"Q7N0SIM00000002");
    EXPECT_EQ(info.vendorId, 0x12CF);
    EXPECT_EQ(info.productId, 0x600B);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(SerialOf(info), u"Q7N0SIM00000002");

    const std::u16string tooLong(UNIT_SERIAL_CHARS + 5, u'7');
    const HidUnitInfo cut = MakeUnitInfo(1, 2, tooLong);
    EXPECT_EQ(SerialOf(cut), tooLong.substr(0, UNIT_SERIAL_CHARS - 1));
    EXPECT_EQ(cut.serial[UNIT_SERIAL_CHARS - 1], u'\0');
}

TEST(UnitChoice, CopiesWhatFitsAndCountsEveryUnit)
{
    const std::vector<HidUnitInfo> attached = {MakeUnitInfo(1, 1, u"A"), MakeUnitInfo(2, 2, u"B"),
                                               MakeUnitInfo(3, 3, u"C")};
    struct Case {
        const char *label;
        bool withArray;
        uint32_t capacity;
        std::size_t copied;
    };
    const Case cases[] = {
        {"no array, only the count", false, 0, 0},
        {"no array, a capacity ignored", false, 8, 0},
        {"room for none", true, 0, 0},
        {"room for two of three", true, 2, 2},
        {"room for all", true, 3, 3},
        {"more room than units", true, 5, 3},
    };
    for (const Case &c : cases) {
        std::array<HidUnitInfo, 5> units{};
        units.fill(MakeUnitInfo(0xEEEE, 0xEEEE, u"untouched"));
        EXPECT_EQ(CopyUnitInfos(attached, c.withArray ? units.data() : nullptr, c.capacity), 3u) << c.label;
        for (std::size_t index = 0; index < units.size(); ++index) {
            const std::u16string expected = index < c.copied ? attached[index].serial : u"untouched";
            EXPECT_EQ(SerialOf(units[index]), expected) << c.label << ", record " << index;
        }
    }
    EXPECT_EQ(CopyUnitInfos({}, nullptr, 0), 0u);
}

TEST(UnitChoice, ReadsASerialUpToItsNulWithinTheLimit)
{
    EXPECT_EQ(ReadChosenSerial(nullptr), std::u16string());
    EXPECT_EQ(ReadChosenSerial(u""), std::u16string());
    EXPECT_EQ(ReadChosenSerial(u"Q7N0SIM00000002"), std::u16string(u"Q7N0SIM00000002"));

    // A serial that fills the room but for its NUL is taken; one more
    // character is not. The buffers end right after the limit, so a read past
    // it shows under AddressSanitizer.
    std::array<char16_t, UNIT_SERIAL_CHARS> longest{};
    longest.fill(u'9');
    longest.back() = u'\0';
    EXPECT_EQ(ReadChosenSerial(longest.data()), std::u16string(UNIT_SERIAL_CHARS - 1, u'9'));
    std::array<char16_t, UNIT_SERIAL_CHARS> unterminated{};
    unterminated.fill(u'9');
    EXPECT_EQ(ReadChosenSerial(unterminated.data()), std::nullopt);
}

} // namespace
