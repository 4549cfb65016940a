#include "vbus.h"

#include "vbus_descriptors.h"
#include "vbus_irp_list.h"
#include "vbus_log.h"

namespace {

ULONG TakeCapacity(IRP *irp)
{
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    const ULONG records = length / sizeof(Q7N0V_OUTPUT_REPORT);
    return records < Q7N0V_MAX_TAKE ? records : Q7N0V_MAX_TAKE;
}

// Moves as many queued records as the take holds into its buffer; returns the bytes.
ULONG FillTakeLocked(VbusUnit &unit, IRP *irp)
{
    auto *records = static_cast<Q7N0V_OUTPUT_REPORT *>(irp->AssociatedIrp.SystemBuffer);
    const ULONG capacity = TakeCapacity(irp);
    ULONG count = 0;
    while (count < capacity && unit.output.count > 0) {
        records[count++] = unit.output.records[unit.output.first];
        unit.output.first = (unit.output.first + 1) % Q7N0V_OUTPUT_QUEUE_LENGTH;
        --unit.output.count;
    }
    return count * sizeof(Q7N0V_OUTPUT_REPORT);
}

// Copies an input report into a held read of the command collection.
ULONG FillRead(IRP *irp, const UCHAR *report, ULONG length)
{
    const ULONG room = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    const ULONG count = length < room ? length : room;
    RtlCopyMemory(irp->UserBuffer, report, count);
    return count;
}

void PushInputLocked(VbusInputRing &ring, const UCHAR *report, ULONG length, ULONG &outcome)
{
    outcome = Q7N0V_INPUT_QUEUED;
    if (ring.count == Q7N0V_INPUT_QUEUE_LENGTH) {
        ring.first = (ring.first + 1) % Q7N0V_INPUT_QUEUE_LENGTH; // the oldest makes room
        --ring.count;
        outcome = Q7N0V_INPUT_OVERFLOW;
    }
    const ULONG slot = (ring.first + ring.count) % Q7N0V_INPUT_QUEUE_LENGTH;
    RtlZeroMemory(ring.reports[slot], Q7N0V_REPORT_BYTES);
    RtlCopyMemory(ring.reports[slot], report, length);
    ring.lengths[slot] = length;
    ++ring.count;
}

} // namespace

void VbusDropQueuedOutputLocked(VbusUnit &unit)
{
    unit.output.first = 0;
    unit.output.count = 0;
}

// A report the host wrote to a collection: straight to a waiting take, else
// into the unit's queue. A full queue refuses the write, as a device that
// takes nothing more would. A write the device process armed a refusal for
// fails too, and its report goes to the device process flagged as refused.
NTSTATUS VbusHostWrote(VbusChild &child, ULONG source, const UCHAR *bytes, ULONG length)
{
    Q7N0V_OUTPUT_REPORT record{};
    record.unit = child.unit;
    record.collection = child.collection;
    record.generation = child.generation;
    record.source = source;
    record.length = static_cast<uint16_t>(length); // at most 64, checked by the caller
    // The same clock as user mode's QueryPerformanceCounter, so that the
    // device process can tell when each report was written (pacing).
    record.hostTicks = static_cast<uint64_t>(KeQueryPerformanceCounter(nullptr).QuadPart);
    RtlCopyMemory(record.report, bytes, length < Q7N0V_REPORT_BYTES ? length : Q7N0V_REPORT_BYTES);

    VbusUnit &unit = g_bus.units[child.unit];
    IRP *take = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG taken = 0;
    KIRQL irql;
    KeAcquireSpinLock(&g_bus.lock, &irql);
    const bool refused = !child.gone && VbusRefuseLocked(unit, record);
    if (child.gone) {
        status = STATUS_DEVICE_NOT_CONNECTED;
    } else if (unit.output.count == Q7N0V_OUTPUT_QUEUE_LENGTH) {
        ++unit.dropped;
        status = STATUS_DEVICE_BUSY;
    } else {
        if (refused) {
            record.flags = Q7N0V_OUTPUT_REFUSED;
            status = STATUS_IO_DEVICE_ERROR;
        }
        record.sequence = ++unit.sequence;
        const ULONG slot = (unit.output.first + unit.output.count) % Q7N0V_OUTPUT_QUEUE_LENGTH;
        unit.output.records[slot] = record;
        ++unit.output.count;
        take = VbusDequeueIrpLocked(unit.takes);
        if (take != nullptr)
            taken = FillTakeLocked(unit, take);
    }
    KeReleaseSpinLock(&g_bus.lock, irql);
    if (take != nullptr)
        VbusCompleteIrp(take, STATUS_SUCCESS, taken);
    if (status == STATUS_DEVICE_BUSY)
        VbusLog("unit %lu: output queue full, write refused", child.unit);
    else if (refused)
        VbusLog("unit %lu collection %lu: write %u refused as armed", child.unit, child.collection, record.sequence);
    return status;
}

// A read from the HID class driver's own thread, which always keeps one
// pending: the command collection's is answered from the queue or held for
// the next input report; the data collection has no input report, so its
// reads are held until it leaves.
NTSTATUS VbusReadReport(VbusChild &child, IRP *irp)
{
    const ULONG room = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    if (!child.readSeen) {
        child.readSeen = TRUE;
        VbusLog("unit %lu collection %lu generation %lu: first read, %lu bytes", child.unit, child.collection,
                child.generation, room);
    }
    if (VbusHasInput(child.collection) && (irp->UserBuffer == nullptr || room == 0))
        return VbusCompleteIrp(irp, STATUS_INVALID_USER_BUFFER, 0);

    UCHAR report[Q7N0V_REPORT_BYTES];
    ULONG length = 0;
    bool gone = false;
    bool queued = false;
    KIRQL irql;
    KeAcquireSpinLock(&g_bus.lock, &irql);
    VbusInputRing &ring = child.input;
    if (child.gone) {
        gone = true;
    } else if (ring.count > 0) {
        length = ring.lengths[ring.first];
        RtlCopyMemory(report, ring.reports[ring.first], Q7N0V_REPORT_BYTES);
        ring.first = (ring.first + 1) % Q7N0V_INPUT_QUEUE_LENGTH;
        --ring.count;
    } else {
        queued = VbusQueueIrpLocked(child.reads, irp);
        if (!queued)
            gone = true; // cancelled already
    }
    KeReleaseSpinLock(&g_bus.lock, irql);
    if (queued)
        return STATUS_PENDING;
    if (gone) {
        // The class driver asks again at once until its own removal stops it;
        // a short pause keeps that loop from taking a whole core meanwhile.
        // A read may come at dispatch level, where nothing may wait.
        if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
            LARGE_INTEGER pause;
            pause.QuadPart = -10 * 1000 * 10; // 10 ms, relative
            KeDelayExecutionThread(KernelMode, FALSE, &pause);
        }
        return VbusCompleteIrp(irp, irp->Cancel ? STATUS_CANCELLED : STATUS_DEVICE_NOT_CONNECTED, 0);
    }
    return VbusCompleteIrp(irp, STATUS_SUCCESS, FillRead(irp, report, length));
}

NTSTATUS VbusTakeOutput(IRP *irp, ULONG unitIndex)
{
    VbusUnit &unit = g_bus.units[unitIndex];
    ULONG taken = 0;
    bool queued = false;
    bool cancelled = false;
    KIRQL irql;
    KeAcquireSpinLock(&g_bus.lock, &irql);
    if (unit.output.count > 0) {
        taken = FillTakeLocked(unit, irp);
    } else {
        queued = VbusQueueIrpLocked(unit.takes, irp);
        cancelled = !queued;
    }
    KeReleaseSpinLock(&g_bus.lock, irql);
    if (queued)
        return STATUS_PENDING;
    if (cancelled)
        return VbusCompleteIrp(irp, STATUS_CANCELLED, 0);
    return VbusCompleteIrp(irp, STATUS_SUCCESS, taken);
}

NTSTATUS VbusSendInput(const Q7N0V_INPUT_REPORT &input, ULONG &outcome)
{
    VbusUnit &unit = g_bus.units[input.unit];
    IRP *read = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&g_bus.lock, &irql);
    DEVICE_OBJECT *device = unit.children[Q7N0V_COLLECTION_COMMAND];
    if (device == nullptr) {
        outcome = Q7N0V_INPUT_NO_READER;
    } else {
        auto *child = static_cast<VbusChild *>(device->DeviceExtension);
        read = VbusDequeueIrpLocked(child->reads);
        if (read != nullptr)
            outcome = Q7N0V_INPUT_DELIVERED;
        else
            PushInputLocked(child->input, input.report, input.length, outcome);
    }
    KeReleaseSpinLock(&g_bus.lock, irql);
    if (read != nullptr)
        VbusCompleteIrp(read, STATUS_SUCCESS, FillRead(read, input.report, input.length));
    return STATUS_SUCCESS;
}

// A device process starts or stops: nothing it has not seen is left behind,
// and its reader's pending take ends.
void VbusResetUnit(ULONG unitIndex)
{
    VbusUnit &unit = g_bus.units[unitIndex];
    LIST_ENTRY takes;
    InitializeListHead(&takes);
    KIRQL irql;
    KeAcquireSpinLock(&g_bus.lock, &irql);
    VbusDropQueuedOutputLocked(unit);
    VbusClearRefusalsLocked(unit);
    unit.dropped = 0;
    unit.sequence = 0;
    if (DEVICE_OBJECT *device = unit.children[Q7N0V_COLLECTION_COMMAND])
        static_cast<VbusChild *>(device->DeviceExtension)->input.count = 0;
    VbusDequeueAllLocked(unit.takes, takes);
    KeReleaseSpinLock(&g_bus.lock, irql);
    VbusCompleteAll(takes, STATUS_CANCELLED);
}

void VbusEndTakesOf(FILE_OBJECT *file)
{
    LIST_ENTRY takes;
    InitializeListHead(&takes);
    KIRQL irql;
    KeAcquireSpinLock(&g_bus.lock, &irql);
    for (ULONG index = 0; index < Q7N0V_UNIT_COUNT; ++index)
        VbusDequeueAllLocked(g_bus.units[index].takes, takes, file);
    KeReleaseSpinLock(&g_bus.lock, irql);
    VbusCompleteAll(takes, STATUS_CANCELLED);
}
