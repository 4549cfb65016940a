// Helpers shared by the XML reader tests: ASCII and UTF-16 conversions for
// readable expectations.
#pragma once

#include <string>

// Each byte becomes the unit of the same value (Latin-1), so "\xe9" is U+00E9.
inline std::u16string Wide(const std::string &bytes)
{
    std::u16string out;
    for (unsigned char c : bytes)
        out += static_cast<char16_t>(c);
    return out;
}

// ASCII as is; any other unit as \uXXXX, so a failure message stays readable.
inline std::string Narrow(const std::u16string &text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(c >> shift) & 0xF];
        }
    }
    return out;
}
