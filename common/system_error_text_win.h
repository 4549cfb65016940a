// "operation: (code) system text": a failed system call said the way people
// read it in a console line or a debug line.
#pragma once

#include <windows.h>

#include <string>

// The text for `code`, by default the calling thread's last error. Callers
// that build `operation` from other strings pass the code they took right
// after the failed call, since building the string may change the last error.
inline std::string SystemErrorText(const std::string &operation, DWORD code = GetLastError())
{
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  static_cast<DWORD>(sizeof text), nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        --length;
    std::string line = operation + ": (" + std::to_string(code) + ")";
    if (length > 0)
        line += " " + std::string(text, length);
    return line;
}
