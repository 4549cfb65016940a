// The system's text for an error code, and "operation: (code) system text":
// a failed system call said the way people read it in a console line or a
// debug line. The one place that asks FormatMessageW.
#pragma once

#include "utf8_text.h"

#include <windows.h>

#include <string>

// The system's one-line text for `code`, trailing line ends and blanks cut;
// empty when the system has none.
inline std::wstring SystemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return message;
}

// The text for `code`, by default the calling thread's last error. Callers
// that build `operation` from other strings pass the code they took right
// after the failed call, since building the string may change the last error.
inline std::string SystemErrorText(const std::string &operation, DWORD code = GetLastError())
{
    const std::wstring message = SystemMessage(code);
    std::string line = operation + ": (" + std::to_string(code) + ")";
    if (!message.empty())
        line += " " + Utf16ToUtf8(std::u16string(message.begin(), message.end()));
    return line;
}
