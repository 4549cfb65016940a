/*
 * Turns what the kernel tells about one hidraw node, its uevent text and its report descriptor
 * bytes, into listing entries, one for each top-level collection. EntriesOfNode first takes
 * vendor, product and serial from the uevent and stops there if the vendor is another one; only
 * then does it walk the descriptor for usage pairs. The functions work purely on the text and
 * bytes handed to them, open no device and keep no state between calls.
 */
#include "hidraw_listing.h"

#include <cstdlib>

#include "utf8_text.h"

namespace {

// Short items: a prefix byte of tag (4 bits), type (2) and size (2: 0, 1, 2
// or 4 bytes), then the data, little-endian.
constexpr uint8_t ITEM_TYPE_MAIN = 0, ITEM_TYPE_GLOBAL = 1, ITEM_TYPE_LOCAL = 2;
constexpr uint8_t MAIN_COLLECTION = 0xA, MAIN_END_COLLECTION = 0xC;
// A tag has meaning only together with its type: 0xA opens a collection as a main item but pushes
// the global state as a global one.
constexpr uint8_t GLOBAL_USAGE_PAGE = 0x0, GLOBAL_PUSH = 0xA, GLOBAL_POP = 0xB;
constexpr uint8_t LOCAL_USAGE = 0x0;
// Compared with the whole prefix byte, not with a tag.
constexpr uint8_t LONG_ITEM = 0xFE;

// Accepts the text only if strtoul consumes all of it. The empty string needs its own test, as
// strtoul would stop at its terminator and pass it off as 0. A number too large comes back as
// ULONG_MAX, which the caller's 0xFFFF limit rejects for vendor and product.
bool ParseHex(const std::string &text, unsigned long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtoul(text.c_str(), &end, 16);
    return end != nullptr && *end == '\0';
}

} // namespace

// Without a HID_ID line there is no identity, even if a serial was found, and a malformed one ends
// the reading at once. The serial is kept aside until the end because the two lines may come in
// either order.
std::optional<HidDeviceIdentity> ReadHidUevent(const std::string &uevent)
{
    std::optional<HidDeviceIdentity> identity;
    std::u16string serial;
    size_t start = 0;
    while (start < uevent.size()) {
        size_t end = uevent.find('\n', start);
        if (end == std::string::npos)
            end = uevent.size();
        const std::string line = uevent.substr(start, end - start);
        start = end + 1;
        if (line.rfind("HID_ID=", 0) == 0) {
            // bus:vendor:product, each in hex; vendor and product 8 digits wide.
            const std::string fields = line.substr(7);
            const size_t first = fields.find(':');
            // For "0003:00001234:0000ABCD" the colons are at 4 and 13, so the vendor is the 8
            // characters from 5. A missing colon leaves `second` at npos, and the test below then
            // returns before any substr uses it.
            const size_t second = first == std::string::npos ? first : fields.find(':', first + 1);
            unsigned long bus = 0, vendor = 0, product = 0;
            if (second == std::string::npos || !ParseHex(fields.substr(0, first), bus) ||
                !ParseHex(fields.substr(first + 1, second - first - 1), vendor) ||
                !ParseHex(fields.substr(second + 1), product) || vendor > 0xFFFF || product > 0xFFFF)
                return std::nullopt;
            identity = HidDeviceIdentity{static_cast<uint16_t>(vendor), static_cast<uint16_t>(product), {}};
        } else if (line.rfind("HID_UNIQ=", 0) == 0) {
            serial = Utf8ToUtf16(line.substr(9));
        }
    }
    if (identity)
        identity->serial = serial;
    return identity;
}

// Returns (page, usage) pairs in descriptor order. The bytes 06 00 FF 09 01 A1 01 C0 set page
// FF00, give usage 1, open a collection and close it, which yields (FF00, 0001).
std::vector<std::pair<uint16_t, uint16_t>> TopLevelUsages(const std::vector<uint8_t> &descriptor)
{
    std::vector<std::pair<uint16_t, uint16_t>> usages;
    std::vector<uint32_t> pages{0}; // the usage page, with a stack for push and pop
    bool hasUsage = false;          // a usage came since the last main item
    uint32_t usage = 0;             // the first of them, with its page in the high half
    int depth = 0;
    size_t at = 0;
    while (at < descriptor.size()) {
        const uint8_t prefix = descriptor[at];
        if (prefix == LONG_ITEM) {
            if (at + 1 >= descriptor.size())
                break;
            // A long item has three header bytes, the second being its data length, so a length of
            // 5 moves on by 8. It must be caught before the size bits are decoded, or 0xFE would
            // pass for a two-byte short item.
            at += 3 + descriptor[at + 1];
            continue;
        }
        // Size code 3 stands for four bytes; the other codes are the byte count itself.
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + 1 + size > descriptor.size())
            break; // cut short: what came before stands
        uint32_t data = 0;
        for (size_t i = 0; i < size; ++i)
            data |= static_cast<uint32_t>(descriptor[at + 1 + i]) << (8 * i);
        const uint8_t type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        at += 1 + size;
        if (type == ITEM_TYPE_GLOBAL) {
            if (tag == GLOBAL_USAGE_PAGE)
                pages.back() = data;
            else if (tag == GLOBAL_PUSH)
                pages.push_back(pages.back());
            else if (tag == GLOBAL_POP && pages.size() > 1)
                pages.pop_back();
        } else if (type == ITEM_TYPE_LOCAL) {
            if (tag == LOCAL_USAGE && !hasUsage) {
                // A four-byte usage brings its own page in the high half. A shorter one is joined
                // to the page in force at this point: page FF00 and usage 01 make FF000001.
                usage = size == 4 ? data : (pages.back() << 16 | data);
                hasUsage = true;
            }
        } else if (type == ITEM_TYPE_MAIN) {
            if (tag == MAIN_COLLECTION) {
                if (depth == 0) {
                    // A collection with no usage before it is still reported, with the current
                    // page and usage 0.
                    const uint32_t full = hasUsage ? usage : pages.back() << 16;
                    usages.emplace_back(static_cast<uint16_t>(full >> 16), static_cast<uint16_t>(full & 0xFFFF));
                }
                // Nested collections are only counted, so that the next one at depth 0 is
                // recognised. A surplus end item is ignored, since a negative depth would hide
                // later top-level collections.
                ++depth;
            } else if (tag == MAIN_END_COLLECTION && depth > 0) {
                --depth;
            }
            hasUsage = false; // local items last until the next main item
        }
    }
    return usages;
}

// All entries of a node share its path and identity and differ in their usage pair. Two
// collections with the same pair give two entries; HidrawLibrary::Found keeps the first of such
// repeats. An unreadable identity or another vendor gives an empty list.
std::vector<HidapiEntry> EntriesOfNode(const std::string &path, uint16_t vendorId, const std::string &uevent,
                                       const std::vector<uint8_t> &descriptor)
{
    std::vector<HidapiEntry> entries;
    const std::optional<HidDeviceIdentity> identity = ReadHidUevent(uevent);
    if (!identity || identity->vendorId != vendorId)
        return entries;
    std::vector<std::pair<uint16_t, uint16_t>> usages = TopLevelUsages(descriptor);
    if (usages.empty())
        usages.emplace_back(0, 0); // listed all the same, as a device of no known kind
    for (const auto &[page, usage] : usages)
        entries.push_back({path, identity->vendorId, identity->productId, identity->serial, page, usage});
    return entries;
}
