// The full path of a loaded module, however long.
#pragma once

#include "growing_buffer.h"

#include <windows.h>

#include <string>

// The longest path Windows keeps (a UNICODE_STRING's 32,767 characters) and
// its terminating null.
constexpr std::size_t MODULE_PATH_LIMIT = 32768;

// The path of `module` (null: the program's executable); empty when the
// system cannot tell it. GetModuleFileNameW cuts a path that does not fit and
// returns the buffer's size, so the buffer grows until the path fits.
inline std::wstring ModuleFileName(HMODULE module)
{
    return TextOfGrowingBuffer<wchar_t>(
        [module](wchar_t *buffer, std::size_t capacity) {
            return static_cast<std::size_t>(GetModuleFileNameW(module, buffer, static_cast<DWORD>(capacity)));
        },
        MAX_PATH, MODULE_PATH_LIMIT);
}

// Drive and folder of the running executable, ending in a backslash; empty
// when the system cannot tell the executable's path.
inline std::wstring ExecutableFolder()
{
    const std::wstring path = ModuleFileName(nullptr);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}
