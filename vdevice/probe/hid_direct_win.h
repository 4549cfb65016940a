// The HID collections of the virtual Q7N0 as any HID program sees them,
// straight through SetupAPI and hid.dll, not through a HidDevice.dll: the
// listing is the hardware library's own (hidlib_win), what the probe asks of
// each collection and does with it is not.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct DirectCollection {
    std::wstring path;
    std::wstring unit; // the physical device, as the hardware library groups collections
    uint16_t usage = 0;
    uint16_t usagePage = 0;
    uint16_t inputLength = 0;  // with the report id byte
    uint16_t outputLength = 0; // with the report id byte (0 when the collection has none)
    std::wstring product;
    std::wstring serial;
};

// Every present HID collection of this vendor and product.
std::vector<DirectCollection> FindCollections(uint16_t vendorId, uint16_t productId);

// HidD_SetOutputReport on the collection at `path`; empty, or "operation: (code) text".
std::string SetOutputReport(const std::wstring &path, const uint8_t *report, std::size_t length);

// WriteFile of `length` bytes to the collection at `path`: the bytes the
// stack says it wrote, or -1 with `error` set.
long WriteReport(const std::wstring &path, const uint8_t *report, std::size_t length, DWORD &error);
