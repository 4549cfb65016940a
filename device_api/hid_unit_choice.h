// Two named exports of our HidDevice.dll builds, beside ordinals 2 to 8, for
// programs that serve several units on one host (the command-line updater):
// one lists the attached units, one chooses the unit that ordinals 2 to 8 then
// present. The window never calls them, and a library without them (the
// maker's own) serves the one unit it presents.
//
// Portable: no <windows.h>. Serials are UTF-16, NUL-terminated, as the device
// reports them in its USB serial-number string.
#pragma once

#include "hid_device_api.h"

#include <cstddef>
#include <cstdint>

// The serial's room, its NUL included: the longest text a USB string
// descriptor holds (126 UTF-16 units in its 254 bytes after the two-byte
// header), and one more.
constexpr uint32_t UNIT_SERIAL_CHARS = 127;

// One attached unit: any device of the Q7N0's vendor, so that a unit of
// another model can be named as such.
struct HidUnitInfo {
    uint16_t vendorId;
    uint16_t productId;
    uint32_t reserved;                  // zero
    char16_t serial[UNIT_SERIAL_CHARS]; // empty when the unit has none
    uint16_t reservedEnd;               // zero; the record's size stays a multiple of 4, with no hidden padding
};
static_assert(offsetof(HidUnitInfo, serial) == 8, "the serial starts at byte 8");
static_assert(offsetof(HidUnitInfo, reservedEnd) == 8 + 2 * UNIT_SERIAL_CHARS, "the last field follows the serial");
static_assert(sizeof(HidUnitInfo) == 264, "HidUnitInfo is 264 bytes");

// "HidListUnits": fills up to `capacity` records (none when `units` is null)
// with the units attached now, in a stable order, and returns how many are
// attached (more than `capacity` when they did not all fit). A unit that is
// re-enumerating has no collection present and is not listed.
using HidListUnitsFn = uint32_t(HIDDEVICE_CALL *)(HidUnitInfo *units, uint32_t capacity);
// "HidChooseUnit": ordinals 2 to 8 present only the unit with this serial from
// the next ordinal 2 on, across its re-enumerations, and nothing while it is
// away; null or empty goes back to what the library presents without a
// choice. 1 when taken (whether or not the unit is attached now), 0 for a
// serial that does not fit UNIT_SERIAL_CHARS.
using HidChooseUnitFn = int32_t(HIDDEVICE_CALL *)(const char16_t *serial);

constexpr const char *EXPORT_LIST_UNITS = "HidListUnits";
constexpr const char *EXPORT_CHOOSE_UNIT = "HidChooseUnit";

// The two calls, both null for a library that lacks them.
struct HidUnitChoiceApi {
    HidListUnitsFn listUnits = nullptr;
    HidChooseUnitFn chooseUnit = nullptr;
};
