/*
 * Feeds literal report descriptors and uevent texts to the hidraw listing functions and compares
 * the results. TopLevelUsages turns descriptor bytes into (usage page, usage) pairs, ReadHidUevent
 * turns the text into an identity or nothing, and EntriesOfNode joins the two into one entry per
 * pair for the wanted vendor. A device with two collections is made by laying the command and data
 * descriptors end to end.
 */
#include "hidraw_listing.h"

#include "report_descriptors.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

using Usages = std::vector<std::pair<uint16_t, uint16_t>>;

// Taking the array by reference lets N be deduced; a plain pointer would lose the length that
// std::end needs.
template <size_t N>
std::vector<uint8_t> Bytes(const uint8_t (&bytes)[N])
{
    return std::vector<uint8_t>(std::begin(bytes), std::end(bytes));
}

// `first` comes by value, so the caller's vector stays as it was and `command` can be joined in
// several cases.
std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct DescriptorCase {
    const char *label;
    std::vector<uint8_t> descriptor;
    Usages expected;
};

TEST(HidrawListingTest, TopLevelCollectionsOfADescriptor)
{
    const std::vector<uint8_t> command = Bytes(Q7N0_COMMAND_DESCRIPTOR);
    const std::vector<uint8_t> data = Bytes(Q7N0_DATA_DESCRIPTOR);
    // The 32-bit usage is little-endian: 01 00 01 FF is 0xFF010001, page 0xFF01 in the upper half
    // and usage 0x0001 in the lower. The long item FE 02 10 has two data bytes, 05 01, which must
    // not pass for a usage page item. After a collection ends the page still holds but the usage
    // is gone, hence 0x000C with 0x0000.
    const DescriptorCase cases[] = {
        {"the Q7N0's command collection", command, {{0xFF01, 0x0001}}},
        {"the Q7N0's data collection", data, {{0xFF00, 0xFF00}}},
        {"one device with both collections", Joined(command, data), {{0xFF01, 0x0001}, {0xFF00, 0xFF00}}},
        {"a 32-bit usage carries its page", {0x0B, 0x01, 0x00, 0x01, 0xFF, 0xA1, 0x01, 0xC0}, {{0xFF01, 0x0001}}},
        {"a nested collection is not listed",
         {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0xC0, 0xC0},
         {{0x0001, 0x0002}}},
        {"push and pop keep the page", {0x05, 0x01, 0xA4, 0x06, 0x00, 0xFF, 0xB4, 0x09, 0x02, 0xA1, 0x01, 0xC0},
         {{0x0001, 0x0002}}},
        {"a long item is passed over",
         {0xFE, 0x02, 0x10, 0x05, 0x01, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0},
         {{0x0001, 0x0006}}},
        {"cut short in an item: what came before stands",
         Joined(command, {0x06, 0x00, 0xFF, 0x0A, 0x00}), {{0xFF01, 0x0001}}},
        {"a usage does not outlive its collection",
         {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0xC0, 0xA1, 0x01, 0xC0}, {{0x000C, 0x0001}, {0x000C, 0x0000}}},
        {"nothing", {}, {}},
    };
    for (const DescriptorCase &row : cases)
        EXPECT_EQ(TopLevelUsages(row.descriptor), row.expected) << row.label;
}

TEST(HidrawListingTest, TheIdentityOfAUevent)
{
    const std::string gadget = "DRIVER=hid-generic\nHID_ID=0003:000012CF:0000600B\nHID_NAME=Vexlor Q7N0 gadget\n"
                               "HID_PHYS=usb-dummy_hcd.0-1/input0\nHID_UNIQ=Q7N0G00000001\n"
                               "MODALIAS=hid:b0003g0001v000012CFp0000600B\n";
    const auto identity = ReadHidUevent(gadget);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->vendorId, 0x12CF);
    EXPECT_EQ(identity->productId, 0x600B);
    EXPECT_EQ(identity->serial, u"Q7N0G00000001");

    const auto unnamed = ReadHidUevent("HID_ID=0005:0000046D:0000B342\nHID_UNIQ=\n");
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->serial, u"");
    // The lines may come in either order and the last needs no newline. C3 A9 is UTF-8 for U+00E9,
    // which Narrow writes as an escape.
    const auto utf8 = ReadHidUevent("HID_UNIQ=Q7N0-\xC3\xA9\nHID_ID=0003:000012CF:0000600B");
    ASSERT_TRUE(utf8);
    EXPECT_EQ(Narrow(utf8->serial), "Q7N0-\\u00e9");

    // No text, no HID_ID, two fields instead of three, a vendor of 0x1FFFF that does not fit 16
    // bits, and digits that are not hexadecimal.
    for (const char *broken : {"", "HID_NAME=x\n", "HID_ID=0003:12CF\n", "HID_ID=0003:0001FFFF:0000600B\n",
                               "HID_ID=0003:00zz12CF:0000600B\n"})
        EXPECT_FALSE(ReadHidUevent(broken)) << broken;
}

TEST(HidrawListingTest, EntriesOfANode)
{
    const std::string uevent = "HID_ID=0003:000012CF:0000600B\nHID_UNIQ=Q7N0V00000001\n";
    const std::vector<uint8_t> both = Joined(Bytes(Q7N0_COMMAND_DESCRIPTOR), Bytes(Q7N0_DATA_DESCRIPTOR));
    const std::vector<HidapiEntry> entries = EntriesOfNode("/dev/hidraw4", 0x12CF, uevent, both);
    ASSERT_EQ(entries.size(), 2u);
    for (const HidapiEntry &entry : entries) {
        EXPECT_EQ(entry.path, "/dev/hidraw4");
        EXPECT_EQ(entry.productId, 0x600B);
        EXPECT_EQ(entry.serial, u"Q7N0V00000001");
    }
    EXPECT_EQ(entries[0].usagePage, 0xFF01);
    EXPECT_EQ(entries[1].usage, 0xFF00);

    EXPECT_TRUE(EntriesOfNode("/dev/hidraw4", 0x046D, uevent, both).empty()) << "another vendor";
    EXPECT_TRUE(EntriesOfNode("/dev/hidraw4", 0x12CF, "HID_NAME=x\n", both).empty()) << "no identity";
    // With no pair to list, the node still gets one entry, its page and usage both 0.
    const std::vector<HidapiEntry> bare = EntriesOfNode("/dev/hidraw4", 0x12CF, uevent, {});
    ASSERT_EQ(bare.size(), 1u) << "a device without collections is listed once";
    EXPECT_EQ(bare[0].usagePage, 0);
    EXPECT_EQ(bare[0].usage, 0);
}

} // namespace
