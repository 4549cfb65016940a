// Plug and Play and power for a child: its ids, its capabilities, and the
// end of its life once it has left and Plug and Play removes it.
#include "vbus.h"

#include "vbus_descriptors.h"
#include "vbus_irp_list.h"
#include "vbus_log.h"

namespace {

constexpr ULONG POOL_TAG = VbusPoolTag('Q', '7', 'N', 'p');

// Hands Plug and Play a pool string through IoStatus.Information; ownership goes with it, so
// nothing is freed here.
NTSTATUS QueryId(const VbusChild &child, IRP *irp)
{
    WCHAR *id = nullptr;
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType) {
    case BusQueryDeviceID: id = VbusDeviceId(child); break;
    case BusQueryInstanceID: id = VbusInstanceId(child, g_bus.instanceStamp); break;
    case BusQueryHardwareIDs: id = VbusHardwareIds(child); break;
    case BusQueryCompatibleIDs: id = VbusCompatibleIds(); break;
    // For an id type we don't supply, the request keeps the status it came with, which tells Plug
    // and Play that it was not handled.
    default: return VbusCompleteIrp(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    }
    if (id == nullptr)
        return VbusCompleteIrp(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    return VbusCompleteIrp(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(id));
}

NTSTATUS QueryCapabilities(const VbusChild &child, IRP *irp)
{
    DEVICE_CAPABILITIES *caps = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    // The caller allocates the structure, so its version and size are checked before any field is
    // written.
    if (caps == nullptr || caps->Version != 1 || caps->Size < sizeof(DEVICE_CAPABILITIES))
        return VbusCompleteIrp(irp, STATUS_UNSUCCESSFUL, 0);
    caps->Removable = TRUE;
    caps->SurpriseRemovalOK = TRUE;
    // The instance id is unique only under this bus, so Plug and Play has to combine it with an id
    // of the parent.
    caps->UniqueID = FALSE;
    // Numbers the collections of all units in one row, without clashes as long as collection stays
    // below the count: with two collections, unit 3 collection 1 gets 7.
    caps->Address = child.unit * Q7N0V_COLLECTION_COUNT + child.collection;
    caps->UINumber = child.unit;
    return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
}

NTSTATUS QueryText(const VbusChild &child, IRP *irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryDeviceText.DeviceTextType != DeviceTextDescription)
        return VbusCompleteIrp(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    WCHAR *text = VbusDescriptionText(child.collection);
    if (text == nullptr)
        return VbusCompleteIrp(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    return VbusCompleteIrp(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(text));
}

NTSTATUS QueryTargetRelation(DEVICE_OBJECT *device, IRP *irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryDeviceRelations.Type != TargetDeviceRelation)
        return VbusCompleteIrp(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    // DEVICE_RELATIONS already has room for one object, so its plain size is enough for the single
    // entry.
    auto *relations =
        static_cast<DEVICE_RELATIONS *>(ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), POOL_TAG));
    if (relations == nullptr)
        return VbusCompleteIrp(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    relations->Count = 1;
    relations->Objects[0] = device;
    // Plug and Play drops one reference for each object in the list, so the device needs an extra
    // one here.
    ObReferenceObject(device);
    return VbusCompleteIrp(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(relations));
}

// The device is being taken away (surprise) or torn down (remove): reads
// held for the class driver end now. A child that has left is deleted on
// its removal; one still present (disabled by the host) stays ours.
NTSTATUS Remove(DEVICE_OBJECT *device, IRP *irp, bool final)
{
    VbusChild &child = *static_cast<VbusChild *>(device->DeviceExtension);
    LIST_ENTRY reads;
    InitializeListHead(&reads);
    KIRQL irql;
    KeAcquireSpinLock(&g_bus.lock, &irql);
    // Taken once under the lock, so that emptying the reads and deleting the device below follow
    // the same answer even if reported changes in between.
    const bool left = !child.reported;
    if (final)
        child.started = FALSE;
    // A surprise removal of a child that is still reported changes nothing here. In the other
    // cases the stored input is dropped and the waiting reads are taken off the list.
    if (left || final) {
        child.input.count = 0;
        VbusDequeueAllLocked(child.reads, reads);
    }
    KeReleaseSpinLock(&g_bus.lock, irql);
    // Completed after the lock is released, since completion can run other drivers' code, which
    // may send a new request that needs the same lock.
    VbusCompleteAll(reads, STATUS_DEVICE_NOT_CONNECTED);
    // Must come before the deletion below, because child lives in the device's extension.
    VbusLog("unit %lu collection %lu generation %lu: %s%s", child.unit, child.collection, child.generation,
            final ? "removed" : "surprise removal", final && left ? ", deleted" : "");
    VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
    // Last use of the device: after this, neither device nor child may be touched. A surprise
    // removal never deletes, as the remove request is still to follow.
    if (final && left)
        IoDeleteDevice(device);
    return STATUS_SUCCESS;
}

} // namespace

// Nothing is forwarded, since the child's stack ends here; each minor function is completed in
// this driver, by a helper or directly.
NTSTATUS VbusChildPnp(DEVICE_OBJECT *device, IRP *irp)
{
    VbusChild &child = *static_cast<VbusChild *>(device->DeviceExtension);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_QUERY_ID: return QueryId(child, irp);
    case IRP_MN_QUERY_CAPABILITIES: return QueryCapabilities(child, irp);
    case IRP_MN_QUERY_DEVICE_TEXT: return QueryText(child, irp);
    case IRP_MN_QUERY_DEVICE_RELATIONS: return QueryTargetRelation(device, irp);
    case IRP_MN_START_DEVICE: {
        KIRQL irql;
        KeAcquireSpinLock(&g_bus.lock, &irql);
        // Set under the bus lock, as Remove clears it under the same lock.
        child.started = TRUE;
        KeReleaseSpinLock(&g_bus.lock, irql);
        VbusLog("unit %lu collection %lu generation %lu: started", child.unit, child.collection, child.generation);
        return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
    }
    case IRP_MN_SURPRISE_REMOVAL: return Remove(device, irp, false);
    case IRP_MN_REMOVE_DEVICE: return Remove(device, irp, true);
    // The child agrees to each stop or remove query and changes no state for it; only the actual
    // removal does any work.
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE: return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
    // Unknown minor functions must keep their status, because a changed one would pass for an
    // answer from the bus.
    default: return VbusCompleteIrp(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    }
}

NTSTATUS VbusChildPower(DEVICE_OBJECT *, IRP *irp)
{
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    // There is no power state to switch, so a query is agreed to and a set succeeds at once. Other
    // power requests end with the status they came with.
    if (minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER)
        return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
    return VbusCompleteIrp(irp, irp->IoStatus.Status, irp->IoStatus.Information);
}
