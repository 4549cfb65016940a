// The control device: the device process's side of the bus (requests in
// vdevice_protocol.h). Buffered requests, each length checked before use.
// Every field of a request is checked before whether its handle may drive
// the unit, so that a malformed request is refused as such, whoever sends it.
#include "vbus.h"

#include "vbus_log.h"

namespace {

struct Request {
    void *buffer; // shared by input and output
    ULONG inputLength;
    ULONG outputLength;
};

Request RequestOf(IRP *irp)
{
    const IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    return {irp->AssociatedIrp.SystemBuffer, stack->Parameters.DeviceIoControl.InputBufferLength,
            stack->Parameters.DeviceIoControl.OutputBufferLength};
}

bool HasInput(const Request &request, ULONG size) { return request.buffer != nullptr && request.inputLength >= size; }
bool HasOutput(const Request &request, ULONG size) { return request.buffer != nullptr && request.outputLength >= size; }

// Whether the request's handle may drive the unit: it has to own it (or,
// with `freeWillDo`, nobody may). An out-of-range unit is a bad parameter.
NTSTATUS MayDrive(IRP *irp, ULONG unit, bool freeWillDo = false)
{
    if (unit >= Q7N0V_UNIT_COUNT)
        return STATUS_INVALID_PARAMETER;
    return VbusCheckOwner(unit, IoGetCurrentIrpStackLocation(irp)->FileObject, freeWillDo);
}

NTSTATUS Take(IRP *irp, const Request &request)
{
    if (!HasInput(request, sizeof(Q7N0V_TAKE_REQUEST)) || !HasOutput(request, sizeof(Q7N0V_OUTPUT_REPORT)))
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const ULONG unit = static_cast<const Q7N0V_TAKE_REQUEST *>(request.buffer)->unit;
    const NTSTATUS allowed = MayDrive(irp, unit);
    if (!NT_SUCCESS(allowed))
        return VbusCompleteIrp(irp, allowed, 0);
    return VbusTakeOutput(irp, unit);
}

NTSTATUS SendInput(IRP *irp, const Request &request)
{
    if (!HasInput(request, sizeof(Q7N0V_INPUT_REPORT)))
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const Q7N0V_INPUT_REPORT input = *static_cast<const Q7N0V_INPUT_REPORT *>(request.buffer);
    if (input.length == 0 || input.length > Q7N0V_REPORT_BYTES)
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const NTSTATUS allowed = MayDrive(irp, input.unit);
    if (!NT_SUCCESS(allowed))
        return VbusCompleteIrp(irp, allowed, 0);
    ULONG outcome = 0;
    const NTSTATUS status = VbusSendInput(input, outcome);
    if (!NT_SUCCESS(status) || !HasOutput(request, sizeof(Q7N0V_INPUT_RESULT)))
        return VbusCompleteIrp(irp, status, 0);
    static_cast<Q7N0V_INPUT_RESULT *>(request.buffer)->outcome = outcome;
    return VbusCompleteIrp(irp, status, sizeof(Q7N0V_INPUT_RESULT));
}

NTSTATUS SetPresence(IRP *irp, const Request &request)
{
    if (!HasInput(request, sizeof(Q7N0V_PRESENCE)))
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const Q7N0V_PRESENCE presence = *static_cast<const Q7N0V_PRESENCE *>(request.buffer);
    if (presence.present > 1 || presence.collection >= Q7N0V_COLLECTION_COUNT)
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const NTSTATUS allowed = MayDrive(irp, presence.unit);
    if (!NT_SUCCESS(allowed))
        return VbusCompleteIrp(irp, allowed, 0);
    Q7N0V_PRESENCE_RESULT result{};
    const NTSTATUS status = VbusSetPresence(presence.unit, presence.collection, presence.present != 0, result);
    if (!NT_SUCCESS(status) || !HasOutput(request, sizeof result))
        return VbusCompleteIrp(irp, status, 0);
    *static_cast<Q7N0V_PRESENCE_RESULT *>(request.buffer) = result;
    return VbusCompleteIrp(irp, status, sizeof result);
}

NTSTATUS WithState(IRP *irp, const Request &request, NTSTATUS status)
{
    if (!NT_SUCCESS(status) || !HasOutput(request, sizeof(Q7N0V_STATE)))
        return VbusCompleteIrp(irp, status, 0);
    VbusFillState(*static_cast<Q7N0V_STATE *>(request.buffer));
    return VbusCompleteIrp(irp, status, sizeof(Q7N0V_STATE));
}

NTSTATUS SetUnit(IRP *irp, const Request &request)
{
    if (!HasInput(request, sizeof(Q7N0V_UNIT_REQUEST)))
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    Q7N0V_UNIT_REQUEST unit = *static_cast<const Q7N0V_UNIT_REQUEST *>(request.buffer);
    unit.serial[Q7N0V_SERIAL_MAX_LENGTH] = 0; // whatever came, it ends here: no longer than USB allows
    FILE_OBJECT *owner = IoGetCurrentIrpStackLocation(irp)->FileObject;
    return WithState(irp, request, VbusSetUnit(unit, owner));
}

NTSTATUS ResetUnit(IRP *irp, const Request &request)
{
    if (!HasInput(request, sizeof(Q7N0V_TAKE_REQUEST)))
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const ULONG unit = static_cast<const Q7N0V_TAKE_REQUEST *>(request.buffer)->unit;
    // A device process resets its unit before it plugs it in, while it is free.
    const NTSTATUS allowed = MayDrive(irp, unit, true);
    if (!NT_SUCCESS(allowed))
        return VbusCompleteIrp(irp, allowed, 0);
    VbusResetUnit(unit);
    return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
}

NTSTATUS ArmRefusal(IRP *irp, const Request &request)
{
    if (!HasInput(request, sizeof(Q7N0V_REFUSAL)))
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const Q7N0V_REFUSAL refusal = *static_cast<const Q7N0V_REFUSAL *>(request.buffer);
    if (refusal.collection >= Q7N0V_COLLECTION_COUNT || refusal.command > Q7N0V_ANY_COMMAND || refusal.count == 0)
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const NTSTATUS allowed = MayDrive(irp, refusal.unit);
    if (!NT_SUCCESS(allowed))
        return VbusCompleteIrp(irp, allowed, 0);
    return VbusCompleteIrp(irp, VbusArmRefusal(refusal), 0);
}

// Windows has it in a static library (wdmsec.lib, which mingw-w64 lacks);
// Wine's ntoskrnl exports it. Without it the control device is not made at
// all, rather than made open to everyone.
using CreateDeviceSecureRoutine = NTSTATUS(NTAPI *)(DRIVER_OBJECT *, ULONG, UNICODE_STRING *, DEVICE_TYPE, ULONG,
                                                    BOOLEAN, const UNICODE_STRING *, const GUID *, DEVICE_OBJECT **);

CreateDeviceSecureRoutine FindCreateDeviceSecure()
{
    UNICODE_STRING routine;
    RtlInitUnicodeString(&routine, L"IoCreateDeviceSecure");
    return reinterpret_cast<CreateDeviceSecureRoutine>(MmGetSystemRoutineAddress(&routine));
}

// SYSTEM and administrators only (protected: nothing inherited).
constexpr const WCHAR *CONTROL_SDDL = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
// The control device's class, under which an administrator could override
// the SDDL in the registry: {b1487d9d-d895-4d3c-bd8b-7dc223de10c5}.
constexpr GUID CONTROL_CLASS = {0xb1487d9d, 0xd895, 0x4d3c, {0xbd, 0x8b, 0x7d, 0xc2, 0x23, 0xde, 0x10, 0xc5}};

} // namespace

NTSTATUS VbusCreateControlDevice(DRIVER_OBJECT *driver)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, Q7N0V_CONTROL_DEVICE_NAME);
    const CreateDeviceSecureRoutine createDeviceSecure = FindCreateDeviceSecure();
    if (createDeviceSecure == nullptr) {
        VbusLog("IoCreateDeviceSecure is not there: no control device");
        return STATUS_NOT_SUPPORTED;
    }
    UNICODE_STRING sddl;
    RtlInitUnicodeString(&sddl, CONTROL_SDDL);
    DEVICE_OBJECT *control = nullptr;
    NTSTATUS status = createDeviceSecure(driver, sizeof(VbusDeviceHeader), &name, FILE_DEVICE_UNKNOWN,
                                         FILE_DEVICE_SECURE_OPEN, FALSE, &sddl, &CONTROL_CLASS, &control);
    if (!NT_SUCCESS(status)) {
        VbusLog("IoCreateDeviceSecure for the control device failed %#lx", status);
        return status;
    }
    static_cast<VbusDeviceHeader *>(control->DeviceExtension)->kind = VBUS_KIND_CONTROL;
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, Q7N0V_CONTROL_LINK_NAME);
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        VbusLog("IoCreateSymbolicLink failed %#lx", status);
        IoDeleteDevice(control);
        return status;
    }
    control->Flags |= DO_BUFFERED_IO;
    control->Flags &= ~DO_DEVICE_INITIALIZING;
    g_bus.control = control;
    return STATUS_SUCCESS;
}

void VbusDeleteControlDevice()
{
    if (g_bus.control == nullptr)
        return;
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, Q7N0V_CONTROL_LINK_NAME);
    IoDeleteSymbolicLink(&link);
    IoDeleteDevice(g_bus.control);
    g_bus.control = nullptr;
}

NTSTATUS VbusControlRequest(DEVICE_OBJECT *, IRP *irp)
{
    const Request request = RequestOf(irp);
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case Q7N0V_IOCTL_TAKE_OUTPUT: return Take(irp, request);
    case Q7N0V_IOCTL_SEND_INPUT: return SendInput(irp, request);
    case Q7N0V_IOCTL_SET_PRESENCE: return SetPresence(irp, request);
    case Q7N0V_IOCTL_SET_UNIT: return SetUnit(irp, request);
    case Q7N0V_IOCTL_GET_STATE:
        if (!HasOutput(request, sizeof(Q7N0V_STATE)))
            return VbusCompleteIrp(irp, STATUS_BUFFER_TOO_SMALL, 0);
        return WithState(irp, request, STATUS_SUCCESS);
    case Q7N0V_IOCTL_RESET_UNIT: return ResetUnit(irp, request);
    case Q7N0V_IOCTL_ARM_REFUSAL: return ArmRefusal(irp, request);
    default: return VbusCompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

// A control handle closes (the device process ended, cleanly or not): its
// pending takes end, and the units it owns are pulled out and free again, so
// that no device is left that nobody answers for.
NTSTATUS VbusControlCleanup(IRP *irp)
{
    FILE_OBJECT *file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (file != nullptr) {
        VbusEndTakesOf(file);
        VbusReleaseOwnedBy(file);
    }
    return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
}
