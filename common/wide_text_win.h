// UTF-16 between the portable code's char16_t and the Win32 API's wchar_t,
// which on Windows are the same 16-bit units: a copy, no conversion.
#pragma once

#include <string>
#include <string_view>

inline std::wstring ToWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string FromWide(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }
