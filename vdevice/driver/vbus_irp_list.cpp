#include "vbus_irp_list.h"

#include "vbus.h"

namespace {

void NTAPI CancelQueuedIrp(DEVICE_OBJECT *, IRP *irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    KIRQL irql;
    KeAcquireSpinLock(&g_bus.lock, &irql);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    InitializeListHead(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&g_bus.lock, irql);
    VbusCompleteIrp(irp, STATUS_CANCELLED, 0);
}

} // namespace

bool VbusQueueIrpLocked(LIST_ENTRY &list, IRP *irp)
{
    (void)IoSetCancelRoutine(irp, CancelQueuedIrp);
    // Cancelled before the routine was set: if we get the routine back, the
    // request never reaches the list; otherwise the cancel routine is already
    // running and waits for the lock to take it off the list again.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr)
        return false;
    IoMarkIrpPending(irp);
    InsertTailList(&list, &irp->Tail.Overlay.ListEntry);
    return true;
}

IRP *VbusDequeueIrpLocked(LIST_ENTRY &list)
{
    while (!IsListEmpty(&list)) {
        LIST_ENTRY *entry = RemoveHeadList(&list);
        IRP *irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        if (IoSetCancelRoutine(irp, nullptr) != nullptr)
            return irp;
        // Its cancel routine is waiting for the lock and will complete it;
        // leave it an entry it can safely unlink.
        InitializeListHead(entry);
    }
    return nullptr;
}

void VbusDequeueAllLocked(LIST_ENTRY &list, LIST_ENTRY &taken, const FILE_OBJECT *file)
{
    LIST_ENTRY *entry = list.Flink;
    while (entry != &list) {
        LIST_ENTRY *next = entry->Flink;
        IRP *irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        if (file == nullptr || IoGetCurrentIrpStackLocation(irp)->FileObject == file) {
            RemoveEntryList(entry);
            if (IoSetCancelRoutine(irp, nullptr) != nullptr)
                InsertTailList(&taken, entry);
            else
                InitializeListHead(entry);
        }
        entry = next;
    }
}

void VbusCompleteAll(LIST_ENTRY &taken, NTSTATUS status)
{
    while (!IsListEmpty(&taken)) {
        LIST_ENTRY *entry = RemoveHeadList(&taken);
        VbusCompleteIrp(CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry), status, 0);
    }
}
