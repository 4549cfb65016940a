// The core keeps text as char16_t; Win32 takes wchar_t. Both are UTF-16 code
// units on Windows, so the conversion copies units unchanged.
#pragma once

#include <string>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

inline std::wstring ToWide(const std::u16string &text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string ToU16(const std::wstring &text) { return std::u16string(text.begin(), text.end()); }
