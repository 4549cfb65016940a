// The debug lines this process writes with OutputDebugStringA, caught inside
// the process: the probe reads what the hardware library says about its
// failures. OutputDebugStringA hands its text to a debugger by raising an
// exception; a vectored exception handler sees it first when no debugger
// is attached, copies the text and lets it go on its way.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "scoped_handles_win.h"

class DebugCapture {
public:
    // Catches from now on, in every thread; one capture at a time.
    DebugCapture();
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    // The lines caught so far (without their line ends) that start with `prefix`.
    std::vector<std::string> LinesStartingWith(const std::string &prefix) const;
    std::size_t Count(const std::string &prefix) const { return LinesStartingWith(prefix).size(); }

private:
    std::unique_ptr<void, ReleaseWith<RemoveVectoredExceptionHandler>> handler_;
};
