// Pending requests kept in a list guarded by the bus lock. A queued request
// can be cancelled (the device process ends, or calls CancelIo); the cancel
// routine and the code that takes requests off the list agree through
// IoSetCancelRoutine, so each request is completed exactly once.
#pragma once

#include <ntddk.h>

// Queues a request and marks it pending. False when it was cancelled before
// it could be queued: the caller then completes it with STATUS_CANCELLED.
bool VbusQueueIrpLocked(LIST_ENTRY &list, IRP *irp);
// The oldest queued request that is not being cancelled, or null.
IRP *VbusDequeueIrpLocked(LIST_ENTRY &list);
// Moves every queued request (of `file` only, when not null) to `taken`, a
// local list to be completed after the lock is released.
void VbusDequeueAllLocked(LIST_ENTRY &list, LIST_ENTRY &taken, const FILE_OBJECT *file = nullptr);
// Completes every request of a local list.
void VbusCompleteAll(LIST_ENTRY &taken, NTSTATUS status);
