// The control device: the device process's side of the bus (requests in
// vdevice_protocol.h). Buffered requests, each length checked before use.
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

NTSTATUS Take(IRP *irp, const Request &request)
{
    if (!HasInput(request, sizeof(Q7N0V_TAKE_REQUEST)) || !HasOutput(request, sizeof(Q7N0V_OUTPUT_REPORT)))
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const ULONG unit = static_cast<const Q7N0V_TAKE_REQUEST *>(request.buffer)->unit;
    if (unit >= Q7N0V_UNIT_COUNT)
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    return VbusTakeOutput(irp, unit);
}

NTSTATUS SendInput(IRP *irp, const Request &request)
{
    if (!HasInput(request, sizeof(Q7N0V_INPUT_REPORT)))
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const Q7N0V_INPUT_REPORT input = *static_cast<const Q7N0V_INPUT_REPORT *>(request.buffer);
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
    if (presence.present > 1)
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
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
    unit.serial[Q7N0V_SERIAL_CHARS - 1] = 0; // whatever came, it ends here
    FILE_OBJECT *owner = IoGetCurrentIrpStackLocation(irp)->FileObject;
    return WithState(irp, request, VbusSetUnit(unit, owner));
}

NTSTATUS ResetUnit(IRP *irp, const Request &request)
{
    if (!HasInput(request, sizeof(Q7N0V_TAKE_REQUEST)))
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const ULONG unit = static_cast<const Q7N0V_TAKE_REQUEST *>(request.buffer)->unit;
    if (unit >= Q7N0V_UNIT_COUNT)
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    VbusResetUnit(unit);
    return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
}

} // namespace

NTSTATUS VbusCreateControlDevice(DRIVER_OBJECT *driver)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, Q7N0V_CONTROL_DEVICE_NAME);
    DEVICE_OBJECT *control = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(VbusDeviceHeader), &name, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &control);
    if (!NT_SUCCESS(status)) {
        VbusLog("IoCreateDevice for the control device failed %#lx", status);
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
    default: return VbusCompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

// A control handle closes (the device process ended, cleanly or not): its
// pending takes end, and the units it plugged in are pulled out, so that no
// device is left that nobody answers for.
NTSTATUS VbusControlCleanup(IRP *irp)
{
    FILE_OBJECT *file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (file != nullptr) {
        VbusEndTakesOf(file);
        VbusDetachOwnedBy(file);
    }
    return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
}
