// The full form of a path, however long.
#pragma once

#include "growing_buffer.h"
#include "module_file_name_win.h"

#include <windows.h>

#include <string>

// `path` made full against the current folder (GetFullPathNameW: `.` and
// `..` resolved, nothing looked up on disk); `path` itself when the system
// cannot make it full. GetFullPathNameW returns the size it needs when the
// buffer is short, so the buffer grows until the path fits.
inline std::wstring FullPathName(const std::wstring &path)
{
    const std::wstring full = TextOfGrowingBuffer<wchar_t>(
        [&path](wchar_t *buffer, std::size_t capacity) {
            return static_cast<std::size_t>(
                GetFullPathNameW(path.c_str(), static_cast<DWORD>(capacity), buffer, nullptr));
        },
        MAX_PATH, MODULE_PATH_LIMIT);
    return full.empty() ? path : full;
}
