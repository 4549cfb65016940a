/*
 * Starts one overlapped transfer, waits for its end, the stop event or the time limit, and turns
 * the outcome into a Transfer.
 */
#include "overlapped_transfer_win.h"

Transfer RunOverlapped(HANDLE device, HANDLE doneEvent, HANDLE stopEvent, DWORD timeoutMs,
                       const std::function<BOOL(OVERLAPPED &)> &start)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = doneEvent;
    ResetEvent(doneEvent);
    if (!start(overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
            return {Transfer::End::Failed, 0, error};
    }
    const HANDLE events[] = {doneEvent, stopEvent};
    // When both events are signalled the lower index wins, so a transfer that has ended is not
    // reported as stopped.
    const DWORD waited = WaitForMultipleObjects(stopEvent != nullptr ? 2 : 1, events, FALSE, timeoutMs);
    const DWORD waitError = waited == WAIT_FAILED ? GetLastError() : 0;
    if (waited != WAIT_OBJECT_0)
        CancelIoEx(device, &overlapped);
    DWORD bytes = 0;
    // Waits even after a cancel: until the transfer ends, the system may still write to the buffer
    // and to this OVERLAPPED on the stack.
    const bool finished = GetOverlappedResult(device, &overlapped, &bytes, TRUE) != FALSE;
    const DWORD error = finished ? 0 : GetLastError();
    if (waited == WAIT_TIMEOUT)
        return {Transfer::End::TimedOut};
    if (waited == WAIT_OBJECT_0 + 1)
        return {Transfer::End::Stopped};
    if (waited == WAIT_FAILED)
        return {Transfer::End::Failed, 0, waitError};
    if (!finished)
        return {Transfer::End::Failed, 0, error};
    return {Transfer::End::Done, bytes};
}
