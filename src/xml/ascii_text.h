// ASCII text as UTF-16: the fixed words and the numbers of messages and reports.
#pragma once

#include <string>
#include <string_view>

// Each ASCII character becomes the UTF-16 unit of the same value.
inline std::u16string AsciiToUtf16(std::string_view ascii)
{
    std::u16string out(ascii.size(), u'\0');
    for (std::size_t i = 0; i < ascii.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(ascii[i]));
    return out;
}
