// The part of the HID class driver's interface to its minidrivers that we
// answer. mingw-w64 ships no hidport.h, so these come from the WDK
// documentation; the names carry our prefix to stay clear of any header.
#pragma once

#include <ntddk.h>

constexpr ULONG VbusHidCode(ULONG function, ULONG method)
{
    return (FILE_DEVICE_KEYBOARD << 16) | (FILE_ANY_ACCESS << 14) | (function << 2) | method;
}

// Sent by the class driver as internal device controls; buffers as for METHOD_NEITHER.
constexpr ULONG VHID_GET_DEVICE_DESCRIPTOR = VbusHidCode(0, METHOD_NEITHER);
constexpr ULONG VHID_GET_REPORT_DESCRIPTOR = VbusHidCode(1, METHOD_NEITHER);
constexpr ULONG VHID_READ_REPORT = VbusHidCode(2, METHOD_NEITHER);
constexpr ULONG VHID_WRITE_REPORT = VbusHidCode(3, METHOD_NEITHER);
constexpr ULONG VHID_GET_STRING = VbusHidCode(4, METHOD_NEITHER);
constexpr ULONG VHID_ACTIVATE_DEVICE = VbusHidCode(7, METHOD_NEITHER);
constexpr ULONG VHID_DEACTIVATE_DEVICE = VbusHidCode(8, METHOD_NEITHER);
constexpr ULONG VHID_GET_DEVICE_ATTRIBUTES = VbusHidCode(9, METHOD_NEITHER);
// HidD_SetOutputReport and HidD_GetInputReport reach the minidriver with the
// codes of the user-mode requests, the buffer again as an HID_XFER_PACKET.
constexpr ULONG VHID_SET_OUTPUT_REPORT = VbusHidCode(101, METHOD_IN_DIRECT);
constexpr ULONG VHID_GET_INPUT_REPORT = VbusHidCode(104, METHOD_OUT_DIRECT);

// String ids of VHID_GET_STRING (low 16 bits; the language is in the high 16).
// Windows asks for 14, 15 and 16; Wine 8 asks for 1, 2 and 3.
constexpr ULONG VHID_STRING_MANUFACTURER = 14;
constexpr ULONG VHID_STRING_PRODUCT = 15;
constexpr ULONG VHID_STRING_SERIAL = 16;
constexpr ULONG VHID_WINE_STRING_MANUFACTURER = 1;
constexpr ULONG VHID_WINE_STRING_PRODUCT = 2;
constexpr ULONG VHID_WINE_STRING_SERIAL = 3;

struct VhidDeviceAttributes {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
    USHORT Reserved[11];
};
static_assert(sizeof(VhidDeviceAttributes) == 32, "HID_DEVICE_ATTRIBUTES is 32 bytes");

#pragma pack(push, 1)
struct VhidDescriptor {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdHID;
    UCHAR bCountry;
    UCHAR bNumDescriptors;
    struct {
        UCHAR bReportType;
        USHORT wReportLength;
    } DescriptorList[1];
};
#pragma pack(pop)
static_assert(sizeof(VhidDescriptor) == 9, "HID_DESCRIPTOR is 9 bytes");

constexpr UCHAR VHID_HID_DESCRIPTOR_TYPE = 0x21;
constexpr UCHAR VHID_REPORT_DESCRIPTOR_TYPE = 0x22;

struct VhidXferPacket {
    UCHAR *reportBuffer;
    ULONG reportBufferLen;
    UCHAR reportId;
};
