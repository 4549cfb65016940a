// The root device: the bus whose children are the units' collections. Wine's
// Plug and Play made its PDO; we sit on top and answer for the bus.
#include "vbus.h"

#include "vbus_log.h"

namespace {

NTSTATUS NTAPI SignalCompletion(DEVICE_OBJECT *, IRP *, void *context)
{
    KeSetEvent(static_cast<KEVENT *>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED; // the request is ours again, to complete after the wait
}

// The root PDO below must start first. Wine 8 has no IoForwardIrpSynchronously.
NTSTATUS ForwardAndWait(IRP *irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(g_bus.lowerDevice, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return irp->IoStatus.Status;
}

} // namespace

NTSTATUS VbusAddDevice(DRIVER_OBJECT *driver, DEVICE_OBJECT *rootPdo)
{
    if (g_bus.fdo != nullptr) {
        VbusLog("a second root device is not supported");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    DEVICE_OBJECT *fdo = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(VbusDeviceHeader), nullptr, FILE_DEVICE_BUS_EXTENDER,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &fdo);
    if (!NT_SUCCESS(status)) {
        VbusLog("IoCreateDevice for the bus failed %#lx", status);
        return status;
    }
    static_cast<VbusDeviceHeader *>(fdo->DeviceExtension)->kind = VBUS_KIND_FDO;
    DEVICE_OBJECT *lower = IoAttachDeviceToDeviceStack(fdo, rootPdo);
    if (lower == nullptr) {
        IoDeleteDevice(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    status = VbusCreateControlDevice(driver);
    if (!NT_SUCCESS(status)) {
        IoDetachDevice(lower);
        IoDeleteDevice(fdo);
        return status;
    }
    g_bus.fdo = fdo;
    g_bus.lowerDevice = lower;
    g_bus.rootPdo = rootPdo;
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    VbusLog("bus added");
    return STATUS_SUCCESS;
}

NTSTATUS VbusFdoPnp(DEVICE_OBJECT *device, IRP *irp)
{
    IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        const NTSTATUS status = ForwardAndWait(irp);
        if (NT_SUCCESS(status)) {
            KIRQL irql;
            KeAcquireSpinLock(&g_bus.lock, &irql);
            g_bus.started = TRUE;
            KeReleaseSpinLock(&g_bus.lock, irql);
            // Units plugged in before the bus started are announced now.
            IoInvalidateDeviceRelations(g_bus.rootPdo, BusRelations);
        }
        VbusLog("bus started: %#lx", status);
        return VbusCompleteIrp(irp, status, 0);
    }
    case IRP_MN_QUERY_DEVICE_RELATIONS: {
        if (stack->Parameters.QueryDeviceRelations.Type != BusRelations)
            return VbusPassDown(irp);
        DEVICE_RELATIONS *relations = VbusBusRelations(reinterpret_cast<DEVICE_RELATIONS *>(irp->IoStatus.Information));
        if (relations == nullptr)
            return VbusCompleteIrp(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
        irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return VbusPassDown(irp);
    }
    case IRP_MN_REMOVE_DEVICE: {
        KIRQL irql;
        KeAcquireSpinLock(&g_bus.lock, &irql);
        g_bus.started = FALSE;
        KeReleaseSpinLock(&g_bus.lock, irql);
        VbusRemoveAllChildren();
        irp->IoStatus.Status = STATUS_SUCCESS;
        const NTSTATUS status = VbusPassDown(irp);
        IoDetachDevice(g_bus.lowerDevice);
        VbusDeleteControlDevice();
        g_bus.fdo = nullptr;
        g_bus.lowerDevice = nullptr;
        g_bus.rootPdo = nullptr;
        IoDeleteDevice(device);
        VbusLog("bus removed");
        return status;
    }
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE: irp->IoStatus.Status = STATUS_SUCCESS; return VbusPassDown(irp);
    default: return VbusPassDown(irp);
    }
}

// Since Windows Vista power requests go down like any other; Wine has no
// power management of its own to take part in.
NTSTATUS VbusFdoPower(DEVICE_OBJECT *, IRP *irp) { return VbusPassDown(irp); }
