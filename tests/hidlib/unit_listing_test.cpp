// The records of the attached units, as the library's "HidListUnits" lists
// them: one per unit, in an order that survives a re-enumeration.
#include <gtest/gtest.h>

#include <string>

#include "unit_listing.h"

namespace {

// The usage is the command one even for a unit's second collection, so the cases differ only in
// path, unit key, product and serial.
FoundCollection Collection(const char16_t *path, const char16_t *unit, uint16_t productId, const char16_t *serial)
{
    return {path, COMMAND_USAGE, COMMAND_USAGE_PAGE, unit, {Q7N0_VENDOR_ID, productId, serial}};
}

// "12cf:600b:SERIAL" per record, in order.
std::string Describe(const std::vector<HidUnitInfo> &units)
{
    std::string text;
    for (const HidUnitInfo &unit : units) {
        // Two ids of four hex digits with their colons take 10 characters and a terminator, as in
        // "12cf:600b:".
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04x:%04x:", static_cast<unsigned>(unit.vendorId),
                      static_cast<unsigned>(unit.productId));
        text += (text.empty() ? "" : " ") + std::string(ids);
        // Reads up to the terminator, so the serial in a record has to be terminated. Each unit is
        // cut to one char, which keeps ASCII serials as they are.
        for (const char16_t *c = unit.serial; *c != u'\0'; ++c)
            text += static_cast<char>(*c);
        // No expected text holds this mark, so a nonzero reserved field fails whichever case it
        // turns up in.
        if (unit.reserved != 0)
            text += "(reserved not zero)";
    }
    return text;
}

// The collections stand in the order in which a scan found them, which is often not the order
// expected in the list.
struct ListCase {
    const char *label;
    std::vector<FoundCollection> collections;
    const char *listed;
};

TEST(ListUnits, OneRecordPerUnitInTheOrderOfTheirSerials)
{
    // The serial ranks before the product: S0 of product 600c is listed ahead of S1 of product
    // 600b. An empty serial leaves a bare "12cf:600b:" in the text, ahead of S1.
    const ListCase cases[] = {
        {"nothing attached", {}, ""},
        {"two collections of one unit",
         {Collection(u"a0", u"BUS\\Q7N0\\1", Q7N0_PRODUCT_ID, u"S1"),
          Collection(u"a1", u"BUS\\Q7N0\\1", Q7N0_PRODUCT_ID, u"S1")},
         "12cf:600b:S1"},
        {"two units, the later serial found first",
         {Collection(u"b0", u"BUS\\Q7N0\\2", Q7N0_PRODUCT_ID, u"S2"),
          Collection(u"a0", u"BUS\\Q7N0\\1", Q7N0_PRODUCT_ID, u"S1"),
          Collection(u"b1", u"BUS\\Q7N0\\2", Q7N0_PRODUCT_ID, u"S2"),
          Collection(u"a1", u"BUS\\Q7N0\\1", Q7N0_PRODUCT_ID, u"S1")},
         "12cf:600b:S1 12cf:600b:S2"},
        {"a unit halfway through leaving is still listed",
         {Collection(u"b1", u"BUS\\Q7N0\\2", Q7N0_PRODUCT_ID, u"S2"),
          Collection(u"a0", u"BUS\\Q7N0\\1", Q7N0_PRODUCT_ID, u"S1")},
         "12cf:600b:S1 12cf:600b:S2"},
        {"another model of the vendor is listed with its product",
         {Collection(u"w0", u"BUS\\OTHER\\1", 0x600C, u"S0"),
          Collection(u"a0", u"BUS\\Q7N0\\1", Q7N0_PRODUCT_ID, u"S1")},
         "12cf:600c:S0 12cf:600b:S1"},
        {"twins with one serial are two units, in the order of their device nodes",
         {Collection(u"t0", u"BUS\\Q7N0\\9", Q7N0_PRODUCT_ID, u"S1"),
          Collection(u"a0", u"BUS\\Q7N0\\1", Q7N0_PRODUCT_ID, u"S1")},
         "12cf:600b:S1 12cf:600b:S1"},
        {"without device nodes the serials group the collections",
         {Collection(u"n0", u"", Q7N0_PRODUCT_ID, u"SN"), Collection(u"m0", u"", Q7N0_PRODUCT_ID, u"SM"),
          Collection(u"n1", u"", Q7N0_PRODUCT_ID, u"SN")},
         "12cf:600b:SM 12cf:600b:SN"},
        {"a unit without a serial comes first, with an empty one",
         {Collection(u"a0", u"BUS\\Q7N0\\1", Q7N0_PRODUCT_ID, u"S1"),
          Collection(u"e0", u"BUS\\Q7N0\\5", Q7N0_PRODUCT_ID, u"")},
         "12cf:600b: 12cf:600b:S1"},
    };
    for (const ListCase &test : cases)
        EXPECT_EQ(Describe(ListUnits(test.collections)), test.listed) << test.label;
}

// S1 moves from key 1 to key 3 and from first to second in the scan, while S2 stays at key 2.
// Ordering by unit key or by discovery would now give S2 S1; ordering by serial gives S1 S2 both
// times.
TEST(ListUnits, AUnitBackAsNewDeviceNodesKeepsItsPlace)
{
    const auto before = ListUnits({Collection(u"a0", u"BUS\\Q7N0\\1&1", Q7N0_PRODUCT_ID, u"S1"),
                                   Collection(u"b0", u"BUS\\Q7N0\\2&1", Q7N0_PRODUCT_ID, u"S2")});
    // Its new device node sorts after the other unit's, and is found after it.
    const auto after = ListUnits({Collection(u"b0", u"BUS\\Q7N0\\2&1", Q7N0_PRODUCT_ID, u"S2"),
                                  Collection(u"a5", u"BUS\\Q7N0\\3&1", Q7N0_PRODUCT_ID, u"S1")});
    // The text leaves out paths and unit keys, so the changed device node cannot make the two
    // differ.
    EXPECT_EQ(Describe(after), Describe(before));
}

} // namespace
