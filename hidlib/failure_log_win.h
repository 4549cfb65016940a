// Why the hardware library failed, as debug lines. The ordinals return only
// integers; the reason (the operation and the system's error text) goes to
// the debugger output, "HidDevice: WriteFile to the data collection failed:
// (5) Access is denied.", where a debugger or a debug-output viewer shows it.
#pragma once

#include <windows.h>

#include <mutex>
#include <set>
#include <string>

// Writes each failure once. A loop that meets the same failure again and
// again (a reader whose collection has gone, writes to a stale handle) says
// it once; so one log belongs to one collection, or to one repeated pass
// (the scans of the HID stack), which forgets a line when a whole pass goes
// by without it, so that a failure that comes back is said again.
class FailureLog {
public:
    // "<operation> failed: (code) system text".
    void SystemFailure(const std::string &operation, DWORD code);
    // "<operation> failed: <reason>", for a failure without a system error code.
    void Failure(const std::string &operation, const std::string &reason);
    // A pass is over: lines not met again in it may be written again later.
    void EndPass();

private:
    void Write(const std::string &line);

    std::mutex mutex_;
    std::set<std::string> thisPass_;
    std::set<std::string> lastPass_;
};

// A path in a debug line (ANSI; HID interface paths are ASCII).
std::string DebugText(const std::wstring &text);
