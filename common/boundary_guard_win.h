// The boundary guard for Windows code: what escapes is written to the
// debugger output as "exception at <boundary>: <text>".
#pragma once

#include "boundary_guard.h"

#include <windows.h>

#include <cstdio>

inline void WriteBoundaryDebugLine(const char *boundary, const char *text) noexcept
{
    char line[512];
    std::snprintf(line, sizeof line, "exception at %s: %s\n", boundary, text);
    OutputDebugStringA(line);
}

template <typename Result, typename Body>
Result GuardWin32Boundary(const char *boundary, Result fallback, Body &&body) noexcept
{
    return GuardBoundary(boundary, fallback, std::forward<Body>(body), WriteBoundaryDebugLine);
}

template <typename Body>
bool GuardWin32Boundary(const char *boundary, Body &&body) noexcept
{
    return GuardBoundary(boundary, std::forward<Body>(body), WriteBoundaryDebugLine);
}
