// The report descriptors of the virtual Q7N0's two collections, as a real
// Q7N0's two HID interfaces describe them; the uhid unit and the USB gadget
// unit hand the kernel the same bytes.
#pragma once

#include <cstdint>

// Command collection: vendor page 0xFF01, usage 1; report 7 with 7 data
// bytes in and out, so that each report is 8 bytes with its id.
inline constexpr uint8_t COMMAND_DESCRIPTOR[] = {
    0x06, 0x01, 0xFF,       // Usage Page (0xFF01)
    0x09, 0x01,             // Usage (1)
    0xA1, 0x01,             // Collection (Application)
    0x85, 0x07,             //   Report ID (7)
    0x15, 0x00,             //   Logical Minimum (0)
    0x26, 0xFF, 0x00,       //   Logical Maximum (255)
    0x75, 0x08,             //   Report Size (8)
    0x95, 0x07,             //   Report Count (7)
    0x09, 0x01,             //   Usage (1)
    0x81, 0x02,             //   Input (Data, Variable, Absolute)
    0x09, 0x01,             //   Usage (1)
    0x91, 0x02,             //   Output (Data, Variable, Absolute)
    0xC0,                   // End Collection
};
// Data collection: page 0xFF00, usage 0xFF00; 8 data bytes out, no report id.
inline constexpr uint8_t DATA_DESCRIPTOR[] = {
    0x06, 0x00, 0xFF,       // Usage Page (0xFF00)
    0x0A, 0x00, 0xFF,       // Usage (0xFF00)
    0xA1, 0x01,             // Collection (Application)
    0x15, 0x00,             //   Logical Minimum (0)
    0x26, 0xFF, 0x00,       //   Logical Maximum (255)
    0x75, 0x08,             //   Report Size (8)
    0x95, 0x08,             //   Report Count (8)
    0x0A, 0x00, 0xFF,       //   Usage (0xFF00)
    0x91, 0x02,             //   Output (Data, Variable, Absolute)
    0xC0,                   // End Collection
};
