// The hardware library's device monitor under Wine, with no Q7N0 attached:
// it starts, scans once more after registering for notifications even when
// none comes (an arrival between the first scan and the registration would
// otherwise go unheard), and calls nothing after it is stopped.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "device_monitor_win.h"
#include "wine_check.h"

namespace {

// Waits up to `milliseconds` for `condition`.
template <typename Condition> bool WaitFor(Condition condition, DWORD milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (!condition()) {
        if (GetTickCount64() > deadline)
            return false;
        Sleep(20);
    }
    return true;
}

} // namespace

int main()
{
    std::atomic<int> starts{0}, changes{0}, changesBeforeStart{0};
    {
        DeviceMonitor monitor;
        const bool started = monitor.Start([&] { ++starts; },
                                           [&] {
                                               if (starts == 0)
                                                   ++changesBeforeStart;
                                               ++changes;
                                               return 0u;
                                           });
        CHECK(started);
        CHECK(WaitFor([&] { return starts == 1; }, 5000));
        // The catch-up scan comes about a second after registering.
        CHECK(WaitFor([&] { return changes >= 1; }, 5000));
        CHECK_EQ(changesBeforeStart, 0);
        monitor.Stop();
    }
    const int changesAtStop = changes;
    Sleep(1500);
    CHECK_EQ(changes, changesAtStop);
    CHECK_EQ(starts, 1);
    std::printf("device monitor: %d scan(s) after the start, %d failure(s)\n", changesAtStop, CheckFailures());
    return CheckFailures();
}
