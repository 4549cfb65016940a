#include "debug_output_win.h"

#include <windows.h>

void DebuggerOutput::Write(const std::u16string &line)
{
    // char16_t and wchar_t are both UTF-16 units on Windows.
    OutputDebugStringW(reinterpret_cast<const wchar_t *>(line.c_str()));
}
