// One overlapped ReadFile or WriteFile run to its end, within a time limit
// and until a stop event: what the library's reads and writes share.
#pragma once

#include <windows.h>

#include <functional>

struct Transfer {
    enum class End { Done, Stopped, TimedOut, Failed };
    End end = End::Failed;
    DWORD bytes = 0; // Done
    DWORD error = 0; // Failed
};

// `start` begins the transfer on the OVERLAPPED it is handed (its event is
// `doneEvent`) and returns what ReadFile or WriteFile returned. A transfer
// that has not ended within `timeoutMs` (INFINITE: none), or by the time
// `stopEvent` (may be null) is signalled, is cancelled and waited for, and
// counts as timed out or stopped even if it completed meanwhile: the buffer
// is never touched after this returns, and a late completion is never taken
// for success.
Transfer RunOverlapped(HANDLE device, HANDLE doneEvent, HANDLE stopEvent, DWORD timeoutMs,
                       const std::function<BOOL(OVERLAPPED &)> &start);
