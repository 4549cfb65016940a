// The library's own thread for device changes: a hidden window registered for
// arrivals and removals of HID interfaces.
#pragma once

#include <windows.h>

#include <functional>
#include <thread>

#include "failure_log_win.h"

class DeviceMonitor {
public:
    DeviceMonitor() = default;
    ~DeviceMonitor() { Stop(); }
    DeviceMonitor(const DeviceMonitor &) = delete;
    DeviceMonitor &operator=(const DeviceMonitor &) = delete;

    // Starts the thread, which runs `onStart` first and then `onChange` once
    // the HID interfaces have settled after each arrival or removal, and
    // again after the milliseconds `onChange` returns unless that is 0 (a
    // decision that waits for time to pass). False when the thread or its
    // window could not be made.
    bool Start(std::function<void()> onStart, std::function<unsigned()> onChange);
    // Ends the thread and waits for it; nothing is called after it returns.
    void Stop();

private:
    FailureLog failures_; // why the thread, its window or its registration failed
    std::thread thread_;
    DWORD threadId_ = 0;
};
