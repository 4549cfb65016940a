// The control device of the virtual Q7N0 bus driver: how a user-mode device
// process takes the reports the host writes and makes the device answer,
// leave and come back. Shared by the driver (kernel mode) and user mode, so
// it needs nothing but fixed-width integers; every record has a fixed layout
// with no padding, and all requests are METHOD_BUFFERED.
//
// Inverted call: the device process keeps a Q7N0V_IOCTL_TAKE_OUTPUT request
// pending; the driver completes it with the reports the host wrote, or keeps
// them in a bounded queue until one comes.
#pragma once

#include <stdint.h>

// Opened from user mode as \\.\Q7N0VirtualControl.
#define Q7N0V_CONTROL_DEVICE_NAME L"\\Device\\Q7N0VirtualControl"
#define Q7N0V_CONTROL_LINK_NAME L"\\DosDevices\\Q7N0VirtualControl"
#define Q7N0V_CONTROL_USER_PATH L"\\\\.\\Q7N0VirtualControl"

// CTL_CODE(0x8A51, function, METHOD_BUFFERED, access), written out so that
// this header needs no Windows header. A request that changes anything needs
// a handle opened for writing (FILE_WRITE_ACCESS); only the state can be read
// with any handle. The control device itself admits SYSTEM and administrators
// alone, and a request about a unit is refused (STATUS_ACCESS_DENIED) from a
// handle other than the one that owns the unit: the handle that last plugged
// it in or pulled it out while it was free, until that handle closes.
#define Q7N0V_DEVICE_TYPE 0x8A51u
#define Q7N0V_FILE_ANY_ACCESS 0u
#define Q7N0V_FILE_WRITE_ACCESS 2u
#define Q7N0V_CTL_ACCESS(function, access)                                                                             \
    ((Q7N0V_DEVICE_TYPE << 16) | ((uint32_t)(access) << 14) | ((uint32_t)(function) << 2))
#define Q7N0V_CTL(function) Q7N0V_CTL_ACCESS(function, Q7N0V_FILE_WRITE_ACCESS)

// in: Q7N0V_TAKE_REQUEST; out: 1 to Q7N0V_MAX_TAKE Q7N0V_OUTPUT_REPORT records.
// Pends until the host has written at least one report to the unit.
#define Q7N0V_IOCTL_TAKE_OUTPUT Q7N0V_CTL(0x801)
// in: Q7N0V_INPUT_REPORT; out: Q7N0V_INPUT_RESULT. Answers a read of the
// unit's command collection.
#define Q7N0V_IOCTL_SEND_INPUT Q7N0V_CTL(0x802)
// in: Q7N0V_PRESENCE; out: Q7N0V_PRESENCE_RESULT. One collection leaves or
// comes back as a new device node.
#define Q7N0V_IOCTL_SET_PRESENCE Q7N0V_CTL(0x803)
// in: Q7N0V_UNIT_REQUEST; out: Q7N0V_STATE. Plugs a unit in (both
// collections arrive) or pulls it out (both leave).
#define Q7N0V_IOCTL_SET_UNIT Q7N0V_CTL(0x804)
// out: Q7N0V_STATE. Any handle may ask.
#define Q7N0V_IOCTL_GET_STATE Q7N0V_CTL_ACCESS(0x805, Q7N0V_FILE_ANY_ACCESS)
// in: Q7N0V_TAKE_REQUEST. Drops the unit's queued output and input reports
// and ends its pending Q7N0V_IOCTL_TAKE_OUTPUT requests (STATUS_CANCELLED),
// so that a device process starts clean and can stop its reader.
#define Q7N0V_IOCTL_RESET_UNIT Q7N0V_CTL(0x806)
// in: Q7N0V_REFUSAL. Makes the driver fail (STATUS_IO_DEVICE_ERROR) writes
// the host makes to one collection of the unit from now on: of the writes
// that match, `skip` go through, the `count` after them are refused. The
// host's WriteFile or HidD_SetOutputReport then fails; the refused report
// still reaches the take, flagged Q7N0V_OUTPUT_REFUSED. A write counts when
// it reaches a present collection; each armed refusal counts on its own.
// Kept until used up, the unit is reset, or it is pulled out.
#define Q7N0V_IOCTL_ARM_REFUSAL Q7N0V_CTL(0x807)

#define Q7N0V_UNIT_COUNT 16u // units the bus serves, one device process each
#define Q7N0V_COLLECTION_COMMAND 0u // usage 1, page 0xFF01, report id 7, in and out
#define Q7N0V_COLLECTION_DATA 1u    // usage 0xFF00, page 0xFF00, no report id, out only
#define Q7N0V_COLLECTION_COUNT 2u

#define Q7N0V_REPORT_BYTES 8u           // every report of both collections
#define Q7N0V_MAX_TAKE 64u              // records one take can return
#define Q7N0V_OUTPUT_QUEUE_LENGTH 1024u // per unit, while no take is pending
#define Q7N0V_INPUT_QUEUE_LENGTH 8u     // per command collection, while no read is pending
#define Q7N0V_SERIAL_CHARS 128u         // UTF-16 units: the longest USB serial (126), its zero, one spare
#define Q7N0V_SERIAL_MAX_LENGTH 126u    // the longest serial a unit takes, in UTF-16 units
#define Q7N0V_MAX_REFUSALS 16u          // armed refusals per unit

// How the host wrote an output report.
#define Q7N0V_SOURCE_WRITE 0u      // WriteFile (IOCTL_HID_WRITE_REPORT)
#define Q7N0V_SOURCE_SET_OUTPUT 1u // HidD_SetOutputReport (IOCTL_HID_SET_OUTPUT_REPORT)

struct Q7N0V_TAKE_REQUEST {
    uint32_t unit;
};

struct Q7N0V_OUTPUT_REPORT {
    uint32_t unit;
    uint32_t collection;                // Q7N0V_COLLECTION_*
    uint32_t generation;                // the appearance of the collection that took the report
    uint32_t sequence;                  // counts the unit's output reports from 1; a gap means reports were lost
    uint32_t source;                    // Q7N0V_SOURCE_*
    uint16_t length;                    // bytes the host sent (command: report id first; data: no report id)
    uint16_t flags;                     // Q7N0V_OUTPUT_*
    uint8_t report[Q7N0V_REPORT_BYTES]; // the first bytes of the report, zero-filled past `length`
    uint64_t hostTicks;                 // QueryPerformanceCounter when the host's write reached the driver
};

// The driver failed the host's write as armed (Q7N0V_IOCTL_ARM_REFUSAL).
#define Q7N0V_OUTPUT_REFUSED 1u

// A refusal matches writes whose command byte (command collection: the byte
// after the report id; data collection: the first byte) is `command`, or
// every write with Q7N0V_ANY_COMMAND.
#define Q7N0V_ANY_COMMAND 0x100u

struct Q7N0V_REFUSAL {
    uint32_t unit;
    uint32_t collection; // Q7N0V_COLLECTION_*
    uint32_t command;    // 0 to 0xFF, or Q7N0V_ANY_COMMAND
    uint32_t skip;       // matching writes let through first
    uint32_t count;      // matching writes refused after them, at least 1
};

struct Q7N0V_INPUT_REPORT {
    uint32_t unit;
    uint32_t length;                    // 1 to Q7N0V_REPORT_BYTES
    uint8_t report[Q7N0V_REPORT_BYTES]; // report id 7 first
};

// What became of an input report.
#define Q7N0V_INPUT_DELIVERED 0u // a pending read took it
#define Q7N0V_INPUT_QUEUED 1u    // kept for the next read
#define Q7N0V_INPUT_NO_READER 2u // the command collection is not there: dropped
#define Q7N0V_INPUT_OVERFLOW 3u  // queued, and the oldest queued report was dropped

struct Q7N0V_INPUT_RESULT {
    uint32_t outcome; // Q7N0V_INPUT_*
};

struct Q7N0V_PRESENCE {
    uint32_t unit;
    uint32_t collection; // Q7N0V_COLLECTION_*
    uint32_t present;    // 0: leave (surprise removal), 1: arrive as a new device node
};

struct Q7N0V_PRESENCE_RESULT {
    uint32_t generation; // of the arrival; the generation that left on removal
    uint32_t changed;    // 0 when the collection already was as asked
};

struct Q7N0V_UNIT_REQUEST {
    uint32_t unit;
    uint32_t attached;                   // 1 plug in, 0 pull out
    uint16_t vendorId;                   // on plugging in; 0 keeps 0x12CF
    uint16_t productId;                  // on plugging in; 0 keeps 0x600B (another one makes a wrong model)
    uint16_t serial[Q7N0V_SERIAL_CHARS]; // on plugging in; empty keeps the unit's own; zero-filled after it
};

struct Q7N0V_COLLECTION_STATE {
    uint32_t present;      // reported to Plug and Play
    uint32_t generation;   // of the present appearance, or of the last one
    uint32_t started;      // the HID class driver has started it
    uint32_t pendingReads; // IOCTL_HID_READ_REPORT requests held
};

struct Q7N0V_UNIT_STATE {
    uint32_t attached;
    uint32_t queuedOutput;  // reports waiting for a take
    uint32_t droppedOutput; // writes refused because the queue was full
    uint32_t pendingTakes;
    struct Q7N0V_COLLECTION_STATE collections[Q7N0V_COLLECTION_COUNT];
};

struct Q7N0V_STATE {
    uint32_t protocolVersion; // Q7N0V_PROTOCOL_VERSION
    uint32_t busStarted;      // the root device has been started
    struct Q7N0V_UNIT_STATE units[Q7N0V_UNIT_COUNT];
};

#define Q7N0V_PROTOCOL_VERSION 3u

#ifdef __cplusplus
static_assert(sizeof(Q7N0V_OUTPUT_REPORT) == 40, "Q7N0V_OUTPUT_REPORT has no padding");
static_assert(sizeof(Q7N0V_REFUSAL) == 20, "Q7N0V_REFUSAL has no padding");
static_assert(sizeof(Q7N0V_INPUT_REPORT) == 16, "Q7N0V_INPUT_REPORT has no padding");
static_assert(sizeof(Q7N0V_UNIT_REQUEST) == 12 + 2 * Q7N0V_SERIAL_CHARS, "Q7N0V_UNIT_REQUEST has no padding");
static_assert(sizeof(Q7N0V_STATE) == 8 + Q7N0V_UNIT_COUNT * (16 + 2 * 16), "Q7N0V_STATE has no padding");
#endif
