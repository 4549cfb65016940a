// Driver entry and the one dispatch routine that sends each request to the
// bus, a child or the control device by the kind in the device extension.
#include "vbus.h"

#include "vbus_log.h"

// The one bus state, shared by all devices of the driver. VbusAddDevice refuses a second root
// device while its fdo is set, so a single global is enough.
VbusBus g_bus;

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace {

NTSTATUS FdoRequest(DEVICE_OBJECT *device, IRP *irp, UCHAR major)
{
    switch (major) {
    case IRP_MJ_PNP: return VbusFdoPnp(device, irp);
    case IRP_MJ_POWER: return VbusFdoPower(device, irp);
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP: return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
    // What the bus doesn't handle itself goes on to the root PDO with its status untouched.
    default: return VbusPassDown(irp);
    }
}

// A child is the bottom of its own stack, so there is nobody to pass a request to: each branch has
// to complete it.
NTSTATUS ChildRequest(DEVICE_OBJECT *device, IRP *irp, UCHAR major)
{
    switch (major) {
    case IRP_MJ_PNP: return VbusChildPnp(device, irp);
    case IRP_MJ_POWER: return VbusChildPower(device, irp);
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: return VbusChildHidRequest(device, irp);
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP: return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_SYSTEM_CONTROL: return VbusCompleteIrp(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    default: return VbusCompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

NTSTATUS ControlRequest(DEVICE_OBJECT *device, IRP *irp, UCHAR major)
{
    switch (major) {
    case IRP_MJ_CREATE: return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
    // Both requests of a closing handle end up in VbusControlCleanup, so it has to cope with a
    // second call for the same file object.
    case IRP_MJ_CLEANUP:
    case IRP_MJ_CLOSE: return VbusControlCleanup(irp);
    case IRP_MJ_DEVICE_CONTROL: return VbusControlRequest(device, irp);
    default: return VbusCompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

NTSTATUS NTAPI Dispatch(DEVICE_OBJECT *device, IRP *irp)
{
    const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    // The extension is read as a VbusDeviceHeader before the kind is known. Each device extension
    // must therefore begin with that header, with its kind set before requests can arrive.
    switch (static_cast<const VbusDeviceHeader *>(device->DeviceExtension)->kind) {
    case VBUS_KIND_FDO: return FdoRequest(device, irp, major);
    case VBUS_KIND_PDO: return ChildRequest(device, irp, major);
    case VBUS_KIND_CONTROL: return ControlRequest(device, irp, major);
    }
    return VbusCompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

NTSTATUS NTAPI AddDevice(DRIVER_OBJECT *driver, DEVICE_OBJECT *rootPdo) { return VbusAddDevice(driver, rootPdo); }

void NTAPI Unload(DRIVER_OBJECT *)
{
    VbusDeleteControlDevice();
    VbusLog("driver unloaded");
    // Closed last, because VbusLog drops lines once the file is gone.
    VbusCloseLog();
}

} // namespace

NTSTATUS VbusCompleteIrp(IRP *irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returns the parameter, not irp->IoStatus: after IoCompleteRequest the request may already be
    // freed, so callers must not touch it either.
    return status;
}

NTSTATUS VbusPassDown(IRP *irp)
{
    // The lower driver reuses our stack location, so no completion routine can be set on this
    // path.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(g_bus.lowerDevice, irp);
}

extern "C" NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT *driver, UNICODE_STRING *)
{
    KeInitializeSpinLock(&g_bus.lock);
    g_bus.driver = driver;
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    // System time counts 100 ns steps, and the cast keeps the low 32 bits of the seconds:
    // 13000000000 s becomes 115098112, shown as 06DC4200 in the instance ids.
    g_bus.instanceStamp = static_cast<ULONG>(now.QuadPart / 10000000); // seconds: one value per Wine session
    VbusInitUnits();
    VbusOpenLog();
    for (ULONG major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major)
        driver->MajorFunction[major] = Dispatch;
    driver->DriverExtension->AddDevice = AddDevice;
    driver->DriverUnload = Unload;
    VbusLog("driver loaded, instance stamp %08lx", g_bus.instanceStamp);
    return STATUS_SUCCESS;
}
