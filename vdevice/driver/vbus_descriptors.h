// What each collection of the virtual Q7N0 tells the HID class driver about
// itself: report descriptor, identity, strings and Plug and Play ids.
#pragma once

#include <ntddk.h>

constexpr USHORT VBUS_VENDOR_ID = 0x12CF;
constexpr USHORT VBUS_PRODUCT_ID = 0x600B;
constexpr USHORT VBUS_VERSION_NUMBER = 0x0100;

struct VbusReportDescriptor {
    const UCHAR *bytes;
    USHORT length;
};

VbusReportDescriptor VbusDescriptorOf(ULONG collection);
// Whether the collection has an input report at all (the data collection has none).
bool VbusHasInput(ULONG collection);

const WCHAR *VbusManufacturerString();
const WCHAR *VbusProductString(ULONG collection);

// A REG_MULTI_SZ id list in the caller's pool memory, or null when out of
// memory. Plug and Play frees it.
struct VbusChild;
WCHAR *VbusDeviceId(const VbusChild &child);
WCHAR *VbusInstanceId(const VbusChild &child, ULONG stamp);
WCHAR *VbusHardwareIds(const VbusChild &child);
WCHAR *VbusCompatibleIds();
WCHAR *VbusDescriptionText(ULONG collection);
