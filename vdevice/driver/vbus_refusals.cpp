// Writes the device process asked the driver to fail. The host's write is
// completed by the driver before the device process ever sees the report, so
// a device that refuses a write has to say so in advance: it arms a refusal
// ("of the next writes to this collection with this command byte, let `skip`
// through and fail `count`"), and the driver fails the write it names.
#include "vbus.h"

namespace {

// The command collection's reports start with their id; data has none.
ULONG CommandByteOf(const Q7N0V_OUTPUT_REPORT &record, bool &present)
{
    const ULONG at = record.collection == Q7N0V_COLLECTION_COMMAND ? 1 : 0;
    present = record.length > at;
    return present ? record.report[at] : 0;
}

bool Matches(const VbusRefusal &refusal, const Q7N0V_OUTPUT_REPORT &record)
{
    if (refusal.collection != record.collection)
        return false;
    if (refusal.command == Q7N0V_ANY_COMMAND)
        return true;
    bool present = false;
    const ULONG command = CommandByteOf(record, present);
    return present && command == refusal.command;
}

} // namespace

NTSTATUS VbusArmRefusal(const Q7N0V_REFUSAL &refusal)
{
    VbusUnit &unit = g_bus.units[refusal.unit];
    NTSTATUS status = STATUS_SUCCESS;
    KIRQL irql;
    KeAcquireSpinLock(&g_bus.lock, &irql);
    if (unit.refusalCount == Q7N0V_MAX_REFUSALS)
        status = STATUS_INSUFFICIENT_RESOURCES;
    else
        unit.refusals[unit.refusalCount++] = {refusal.collection, refusal.command, refusal.skip, refusal.count};
    KeReleaseSpinLock(&g_bus.lock, irql);
    return status;
}

bool VbusRefuseLocked(VbusUnit &unit, const Q7N0V_OUTPUT_REPORT &record)
{
    bool refused = false;
    ULONG kept = 0;
    for (ULONG index = 0; index < unit.refusalCount; ++index) {
        VbusRefusal refusal = unit.refusals[index];
        if (Matches(refusal, record)) {
            if (refusal.skip > 0) {
                --refusal.skip;
            } else {
                refused = true;
                --refusal.count;
            }
        }
        if (refusal.count > 0)
            unit.refusals[kept++] = refusal; // a used-up refusal makes room
    }
    unit.refusalCount = kept;
    return refused;
}

void VbusClearRefusalsLocked(VbusUnit &unit) { unit.refusalCount = 0; }
