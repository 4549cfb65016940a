// The ordinal interface of HidDevice.dll: the one boundary between the updater
// and the library that watches and talks to the Q7N0's HID collections.
//
// The updater, the hardware library (hidlib/) and the simulated device
// (hidsim/) all include this header, so the records and call signatures are
// defined once. The library exports ordinals 2 to 8 and no names; the updater
// resolves them with GetProcAddress(module, MAKEINTRESOURCEA(ordinal)).
//
// Calling convention: every call and the input-report callback use __stdcall
// on 32-bit Windows (the callee pops its arguments), which is what a vendor's
// 32-bit build expects; on x86_64 and natively there is a single convention.
//
// Portable: no <windows.h>. A window handle crosses as a pointer-sized integer.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define HIDDEVICE_CALL __stdcall
#else
#define HIDDEVICE_CALL
#endif

// Window message the library sends or posts for each arrival or removal of a
// watched collection: wParam 1, lParam the address of a _DEVICE_STATE that the
// library owns and keeps valid until the message has been handled.
constexpr uint32_t MSG_DEVICE_MONITOR = 0x502;

constexpr uint16_t Q7N0_VENDOR_ID = 0x12CF;
constexpr uint16_t Q7N0_PRODUCT_ID = 0x600B;

// The command collection takes 8-byte command reports (report id 7 first).
constexpr uint16_t COMMAND_USAGE = 0x0001;
constexpr uint16_t COMMAND_USAGE_PAGE = 0xFF01;
// The data collection takes the firmware in 8-byte packets without report id.
constexpr uint16_t DATA_USAGE = 0xFF00;
constexpr uint16_t DATA_USAGE_PAGE = 0xFF00;

constexpr uint32_t REPORT_LENGTH = 8;      // every report the updater sends or reads
constexpr uint32_t INPUT_REPORT_BYTES = 9; // the callback may read this many bytes

// Which device and collections ordinal 7 sets up to watch: 92 bytes of
// little-endian 32-bit fields, zero-filled after the pairs in use.
struct DeviceFilter {
    struct UsagePair {
        uint32_t usage;
        uint32_t usagePage;
    };
    uint32_t vendorId;
    uint32_t productId;
    uint32_t pairCount;
    UsagePair pairs[10];
};
static_assert(sizeof(DeviceFilter) == 92, "DeviceFilter is 92 bytes");
static_assert(offsetof(DeviceFilter, pairs) == 12, "the pairs start at offset 12");

// One present collection as a notification delivers it (16 bytes).
struct _DEVICE_STATE {
    uint32_t state;      // 1 opened, 0 closed
    uint32_t dwDeviceID; // only the low 16 bits are used
    uint16_t reserved1;  // carried along, never read
    uint16_t usage;
    uint16_t usagePage;
    uint16_t reserved2; // carried along, never read
};
static_assert(sizeof(_DEVICE_STATE) == 16, "_DEVICE_STATE is 16 bytes");
static_assert(offsetof(_DEVICE_STATE, usage) == 10, "usage lies at offset 10");
static_assert(offsetof(_DEVICE_STATE, usagePage) == 12, "usagePage lies at offset 12");

// Receives each input report: the second argument is its address (byte 0 the
// report id, at least INPUT_REPORT_BYTES readable); the others are not used.
using InputReportCallback = void(HIDDEVICE_CALL *)(uintptr_t context, const uint8_t *report, uintptr_t length);

// Ordinal 2: start watching; posts MSG_DEVICE_MONITOR to `window` for every
// watched collection present now and for every later change. Nonzero on
// success; 0 means the right device is not attached.
using HidStartWatchingFn = int32_t(HIDDEVICE_CALL *)(uintptr_t window, uint32_t message, uint32_t reserved);
// Ordinal 3: stop everything that ordinals 7, 8 and 2 set up.
using HidStopWatchingFn = int32_t(HIDDEVICE_CALL *)(uint32_t reserved);
// Ordinal 4: send 8 bytes of firmware data (no report id) to a collection.
using HidWriteDataFn = int32_t(HIDDEVICE_CALL *)(uint32_t deviceId, const uint8_t *data, uint32_t length,
                                                 uint32_t reserved);
// Ordinal 5: send an 8-byte report (byte 0 the report id) to a collection.
using HidWriteReportFn = int32_t(HIDDEVICE_CALL *)(uint32_t deviceId, const uint8_t *report, uint32_t length,
                                                   uint32_t reserved);
// Ordinal 6: read the collection's report into `buffer`, which holds the query
// just sent; the buffer is filled before the call returns or not at all.
using HidReadReportFn = int32_t(HIDDEVICE_CALL *)(uint32_t deviceId, uint8_t *buffer, uint32_t length,
                                                  uint32_t reserved);
// Ordinal 7: set which device and collections are watched.
using HidSetFilterFn = int32_t(HIDDEVICE_CALL *)(const DeviceFilter *filter, uint32_t reserved);
// Ordinal 8: register the input-report receiver.
using HidSetInputCallbackFn = int32_t(HIDDEVICE_CALL *)(InputReportCallback callback, uint32_t reserved);

enum HidOrdinal : uint16_t {
    ORDINAL_START_WATCHING = 2,
    ORDINAL_STOP_WATCHING = 3,
    ORDINAL_WRITE_DATA = 4,
    ORDINAL_WRITE_REPORT = 5,
    ORDINAL_READ_REPORT = 6,
    ORDINAL_SET_FILTER = 7,
    ORDINAL_SET_INPUT_CALLBACK = 8,
};

// The calls of the library, resolved by ordinal on Windows and supplied by
// test doubles natively.
struct HidDeviceApi {
    HidStartWatchingFn startWatching = nullptr;
    HidStopWatchingFn stopWatching = nullptr;
    HidWriteDataFn writeData = nullptr;
    HidWriteReportFn writeReport = nullptr;
    HidReadReportFn readReport = nullptr;
    HidSetFilterFn setFilter = nullptr;
    HidSetInputCallbackFn setInputCallback = nullptr;
};

// The filter the updater hands to ordinal 7: the Q7N0 with its data and
// command collections, in that order.
inline DeviceFilter MakeQ7N0Filter()
{
    DeviceFilter filter{};
    filter.vendorId = Q7N0_VENDOR_ID;
    filter.productId = Q7N0_PRODUCT_ID;
    filter.pairCount = 2;
    filter.pairs[0] = {DATA_USAGE, DATA_USAGE_PAGE};
    filter.pairs[1] = {COMMAND_USAGE, COMMAND_USAGE_PAGE};
    return filter;
}
