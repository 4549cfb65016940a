// One argument of a command line, quoted the way the C run-time and
// CommandLineToArgvW split it again: quoted when it holds a space, a tab or
// a quote (or is empty), with the backslashes before a quote doubled.
#pragma once

#include <string>

inline std::wstring QuotedArgument(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}
