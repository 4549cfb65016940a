// The collections of one hidraw node, from what sysfs says of its HID
// device: the `uevent` text (HID_ID, HID_UNIQ) and the binary
// `report_descriptor`. The link lists the nodes this way itself rather than
// through hid_enumerate: Debian's hidapi 0.13 crashes (a NULL string in
// libc) when a device goes while it lists, which is every re-enumeration of
// the Q7N0, and a file that vanishes here only leaves its node out.
// Portable: the reading of the files is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hidapi_port.h"

// Bus, vendor, product and serial of a HID device's uevent text: HID_ID is
// "0003:000012CF:0000600B" (bus, vendor, product in hex), HID_UNIQ the serial
// (USB: the serial-number string; uhid: `uniq`). Nothing without a HID_ID.
struct HidDeviceIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::u16string serial;
};
std::optional<HidDeviceIdentity> ReadHidUevent(const std::string &uevent);

// The usage page and usage of each top-level collection of a report
// descriptor, in order; a usage of 32 bits carries its page in its high half.
// A damaged descriptor gives the collections found before the damage.
std::vector<std::pair<uint16_t, uint16_t>> TopLevelUsages(const std::vector<uint8_t> &descriptor);

// The entries of one node (one per top-level collection; one of usage 0 on
// page 0 when it has none), as hid_enumerate lists them; none for a device
// of another vendor or without an identity.
std::vector<HidapiEntry> EntriesOfNode(const std::string &path, uint16_t vendorId, const std::string &uevent,
                                       const std::vector<uint8_t> &descriptor);
