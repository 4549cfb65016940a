/*
 * Groups HID collections by physical device and settles which device's collections are passed on.
 * UnitKeyOf makes a key from device ids, UnitGroupOf falls back to the identity where there is
 * none, and Choose tells units apart by that group. Between scans the chooser remembers the
 * presented unit, its identity, when it left and which units were there then, so successive scans
 * must go through one object with times from one clock.
 */
#include "unit_chooser.h"

#include <algorithm>
#include <iterator>

namespace {

std::u16string Upper(std::u16string text)
{
    for (char16_t &c : text) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return text;
}

struct DeviceId {
    std::u16string enumerator;
    std::u16string device;
    std::u16string instance;
};

// Splits at the first and the last backslash; nothing when there are not two.
std::optional<DeviceId> Split(const std::u16string &id)
{
    const std::size_t first = id.find(u'\\');
    const std::size_t last = id.rfind(u'\\');
    if (first == std::u16string::npos || first == last)
        return std::nullopt;
    return DeviceId{id.substr(0, first), id.substr(first + 1, last - first - 1), id.substr(last + 1)};
}

// The device part without its `MI_xx` segment; nothing when it has none.
std::optional<std::u16string> WithoutInterface(const std::u16string &device)
{
    std::u16string rest;
    bool found = false;
    // `VID_1234&PID_5678&MI_01` becomes `VID_1234&PID_5678`. After the last segment `end` is the
    // size, so `start` passes it and the loop ends.
    for (std::size_t start = 0; start <= device.size();) {
        const std::size_t end = std::min(device.find(u'&', start), device.size());
        const std::u16string segment = device.substr(start, end - start);
        if (segment.size() > 3 && segment.compare(0, 3, u"MI_") == 0)
            found = true;
        else
            rest += (rest.empty() ? u"" : u"&") + segment;
        start = end + 1;
    }
    return found ? std::optional<std::u16string>(rest) : std::nullopt;
}

void AppendHex4(std::u16string &text, uint16_t value)
{
    // Highest digit first with leading zeros kept: 0x46d gives `046d`.
    for (int shift = 12; shift >= 0; shift -= 4)
        text += u"0123456789abcdef"[(value >> shift) & 0xF];
}

} // namespace

std::u16string UnitKeyOf(const std::u16string &parentId, const std::u16string &grandparentId)
{
    const std::u16string parent = Upper(parentId);
    const auto split = Split(parent);
    if (!split)
        return parent;
    const auto composite = WithoutInterface(split->device);
    if (!composite)
        return parent;
    const auto grandparent = Split(Upper(grandparentId));
    // Only enumerator and device part are compared, as parent and grandparent may have different
    // instances.
    if (grandparent && grandparent->enumerator == split->enumerator && grandparent->device == *composite)
        return Upper(grandparentId);
    // `X\VID_1234&PID_5678&MI_01\7` gives `X\VID_1234&PID_5678\7`, the same key as its sibling
    // with `MI_00`.
    return split->enumerator + u'\\' + *composite + u'\\' + split->instance;
}

std::u16string UnitGroupOf(const FoundCollection &found)
{
    if (!found.unit.empty())
        return found.unit;
    // No device id has a colon in its first part, so these never meet a unit key.
    std::u16string key;
    AppendHex4(key, found.identity.vendorId);
    key += u':';
    AppendHex4(key, found.identity.productId);
    return key + u':' + found.identity.serial;
}

void UnitChooser::SetChoice(const std::u16string &serial)
{
    // Without this, repeating a choice would drop the presented unit and any wait in progress.
    if (serial == choice_)
        return;
    *this = UnitChooser();
    choice_ = serial;
}

std::vector<FoundCollection> UnitChooser::Choose(const std::vector<FoundCollection> &scanned,
                                                 std::chrono::milliseconds now)
{
    std::vector<FoundCollection> present;
    std::copy_if(scanned.begin(), scanned.end(), std::back_inserter(present),
                 [&](const FoundCollection &found) { return choice_.empty() || found.identity.serial == choice_; });
    const auto isPresent = [&](const std::u16string &unit) {
        return std::any_of(present.begin(), present.end(),
                           [&](const FoundCollection &found) { return UnitGroupOf(found) == unit; });
    };
    if (presented_ && !isPresent(*presented_)) {
        // All of its collections are gone: maybe for good, maybe re-enumerating.
        presented_.reset();
        goneAt_ = now;
        // Units attached at this moment cannot be the missing one coming back, even if their
        // identity is the same, as with two devices that have no serial.
        bystanders_.clear();
        for (const FoundCollection &found : present)
            bystanders_.push_back(UnitGroupOf(found));
    }
    // Checked before the search, so the scan that ends the wait can already take another unit. A
    // unit gone at 5000 is waited for at 34999 and given up at 35000.
    if (goneAt_ && now - *goneAt_ >= HOLD)
        goneAt_.reset();
    if (!presented_) {
        const auto candidate = std::find_if(present.begin(), present.end(), [&](const FoundCollection &found) {
            if (!goneAt_)
                return true;
            const bool bystander =
                std::find(bystanders_.begin(), bystanders_.end(), UnitGroupOf(found)) != bystanders_.end();
            return !bystander && found.identity == identity_;
        });
        // `goneAt_` stays as it is, so a wait continues into the next scan.
        if (candidate == present.end())
            return {};
        presented_ = UnitGroupOf(*candidate);
        // Kept after the unit leaves, because a returning unit is recognised by it and not by its
        // key.
        identity_ = candidate->identity;
        goneAt_.reset();
    }
    std::vector<FoundCollection> chosen;
    std::copy_if(present.begin(), present.end(), std::back_inserter(chosen),
                 [&](const FoundCollection &found) { return UnitGroupOf(found) == *presented_; });
    return chosen;
}

std::optional<std::chrono::milliseconds> UnitChooser::WaitLeft(std::chrono::milliseconds now) const
{
    if (!goneAt_)
        return std::nullopt;
    // Gone at 5000 and asked at 12000, 23000 ms are left. The result is held at zero when the time
    // has passed but Choose has not run since.
    return std::max(std::chrono::milliseconds(0), *goneAt_ + HOLD - now);
}
