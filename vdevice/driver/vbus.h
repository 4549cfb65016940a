// The virtual Q7N0 bus: one root-enumerated device whose children are the
// HID collections of up to Q7N0V_UNIT_COUNT (16) Q7N0 units. The children carry the compatible
// id WINEBUS\WINE_COMP_HID, so Wine puts its own HID minidriver and class
// driver on top of each and sends the HID requests down to us; a device
// process decides what the device does through the control device.
//
// All bus state lives in one global guarded by one spin lock. Nothing is
// completed, created, deleted or announced while the lock is held: the
// caller collects what has to happen and does it after releasing.
#pragma once

#include <ntddk.h>

#include "vdevice_protocol.h"

// Pool tags read as text in a debugger: "Q7N" and one letter for the user.
constexpr ULONG VbusPoolTag(char a, char b, char c, char d)
{
    return static_cast<ULONG>(a) | static_cast<ULONG>(b) << 8 | static_cast<ULONG>(c) << 16 |
           static_cast<ULONG>(d) << 24;
}

// Each device object of this driver starts its extension with its kind.
enum VbusDeviceKind : ULONG {
    VBUS_KIND_FDO = 0x51374601,
    VBUS_KIND_PDO = 0x51375001,
    VBUS_KIND_CONTROL = 0x51374301,
};

struct VbusDeviceHeader {
    VbusDeviceKind kind;
};

// Reports the device process sent to a command collection while no read was
// pending; oldest first.
struct VbusInputRing {
    UCHAR reports[Q7N0V_INPUT_QUEUE_LENGTH][Q7N0V_REPORT_BYTES];
    ULONG lengths[Q7N0V_INPUT_QUEUE_LENGTH];
    ULONG first;
    ULONG count;
};

// One collection of one unit, as one child device object. It outlives its
// presence: after it leaves it stays until Plug and Play removes it.
struct VbusChild {
    VbusDeviceHeader header;
    ULONG unit;
    ULONG collection;   // Q7N0V_COLLECTION_*
    ULONG generation;   // counts the collection's appearances; part of its instance id
    BOOLEAN reported;   // in the bus relations we answer
    BOOLEAN enumerated; // Plug and Play has seen it in an answer, so it will remove it
    BOOLEAN started;
    BOOLEAN gone;     // has left: reads and writes fail
    BOOLEAN readSeen; // its first read has been logged
    LIST_ENTRY reads; // held IOCTL_HID_READ_REPORT requests
    VbusInputRing input;
    USHORT vendorId;
    USHORT productId;
    WCHAR serial[Q7N0V_SERIAL_CHARS];
};

struct VbusOutputRing {
    Q7N0V_OUTPUT_REPORT records[Q7N0V_OUTPUT_QUEUE_LENGTH];
    ULONG first;
    ULONG count;
};

// What a unit is, copied into each child when it arrives.
struct VbusIdentity {
    USHORT vendorId;
    USHORT productId;
    WCHAR serial[Q7N0V_SERIAL_CHARS];
};

// Writes the device process asked the driver to fail (Q7N0V_IOCTL_ARM_REFUSAL).
struct VbusRefusal {
    ULONG collection;
    ULONG command; // or Q7N0V_ANY_COMMAND
    ULONG skip;    // matching writes still to let through
    ULONG count;   // matching writes still to refuse after those
};

struct VbusUnit {
    BOOLEAN attached;
    VbusIdentity identity;
    DEVICE_OBJECT *children[Q7N0V_COLLECTION_COUNT]; // the present appearance, or null
    ULONG generations[Q7N0V_COLLECTION_COUNT];       // of the last appearance
    VbusOutputRing output;
    ULONG sequence; // of the last output report
    ULONG dropped;
    LIST_ENTRY takes; // pending Q7N0V_IOCTL_TAKE_OUTPUT requests
    // The control handle that last plugged the unit in or pulled it out while
    // it was free; only it may drive the unit, until it closes.
    FILE_OBJECT *owner;
    VbusRefusal refusals[Q7N0V_MAX_REFUSALS];
    ULONG refusalCount;
};

struct VbusBus {
    KSPIN_LOCK lock;
    DRIVER_OBJECT *driver;
    DEVICE_OBJECT *fdo;
    DEVICE_OBJECT *lowerDevice; // what the FDO is attached to
    DEVICE_OBJECT *rootPdo;     // the root device's PDO, for IoInvalidateDeviceRelations
    DEVICE_OBJECT *control;
    BOOLEAN started;
    ULONG instanceStamp; // makes instance ids differ between Wine sessions
    VbusUnit units[Q7N0V_UNIT_COUNT];
};

extern VbusBus g_bus;

// vbus_entry.cpp
NTSTATUS VbusCompleteIrp(IRP *irp, NTSTATUS status, ULONG_PTR information);
NTSTATUS VbusPassDown(IRP *irp);

// vbus_fdo.cpp
NTSTATUS VbusAddDevice(DRIVER_OBJECT *driver, DEVICE_OBJECT *rootPdo);
NTSTATUS VbusFdoPnp(DEVICE_OBJECT *device, IRP *irp);
NTSTATUS VbusFdoPower(DEVICE_OBJECT *device, IRP *irp);

// vbus_pdo.cpp
NTSTATUS VbusChildPnp(DEVICE_OBJECT *device, IRP *irp);
NTSTATUS VbusChildPower(DEVICE_OBJECT *device, IRP *irp);

// vbus_hid.cpp
NTSTATUS VbusChildHidRequest(DEVICE_OBJECT *device, IRP *irp);

// vbus_control.cpp
NTSTATUS VbusCreateControlDevice(DRIVER_OBJECT *driver);
void VbusDeleteControlDevice();
NTSTATUS VbusControlRequest(DEVICE_OBJECT *device, IRP *irp);
NTSTATUS VbusControlCleanup(IRP *irp);

// vbus_units.cpp: units and the presence of their collections. The control
// device checks the unit and collection of a request before it calls here.
void VbusInitUnits();
NTSTATUS VbusSetPresence(ULONG unit, ULONG collection, bool present, Q7N0V_PRESENCE_RESULT &result);
NTSTATUS VbusSetUnit(const Q7N0V_UNIT_REQUEST &request, FILE_OBJECT *owner);
// STATUS_ACCESS_DENIED unless `file` owns the unit (or, with `freeWillDo`,
// nobody does); the unit must be in range.
NTSTATUS VbusCheckOwner(ULONG unit, const FILE_OBJECT *file, bool freeWillDo);
// The owner's handle closes: its units are pulled out and free again.
void VbusReleaseOwnedBy(FILE_OBJECT *owner);
void VbusRemoveAllChildren();
void VbusFillState(Q7N0V_STATE &state);
DEVICE_RELATIONS *VbusBusRelations(DEVICE_RELATIONS *fromAbove);
// Called with the lock held: the collection leaves; its held reads move to
// `reads` and it is handed back in `toDelete` when Plug and Play never saw it.
void VbusLeaveLocked(VbusUnit &unit, ULONG collection, LIST_ENTRY &reads, DEVICE_OBJECT *&toDelete);

// vbus_reports.cpp: reports between the host and the device process (the
// records from the device process checked by the control device)
NTSTATUS VbusHostWrote(VbusChild &child, ULONG source, const UCHAR *bytes, ULONG length);
NTSTATUS VbusReadReport(VbusChild &child, IRP *irp);
NTSTATUS VbusTakeOutput(IRP *irp, ULONG unit);
NTSTATUS VbusSendInput(const Q7N0V_INPUT_REPORT &input, ULONG &outcome);
void VbusResetUnit(ULONG unit);
void VbusEndTakesOf(FILE_OBJECT *file);
void VbusDropQueuedOutputLocked(VbusUnit &unit);

// vbus_refusals.cpp: writes the device process asked the driver to fail (the
// request checked by the control device)
NTSTATUS VbusArmRefusal(const Q7N0V_REFUSAL &refusal);
// Whether the armed refusals fail this write; counts it in each that matches.
bool VbusRefuseLocked(VbusUnit &unit, const Q7N0V_OUTPUT_REPORT &record);
void VbusClearRefusalsLocked(VbusUnit &unit);
