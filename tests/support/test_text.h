// Text conversions for native tests: inputs written as byte strings, paths
// from the C library, and UTF-16 results turned readable for messages.
#pragma once

#include "utf8_text.h" // Utf8ToUtf16, for paths and names as the C library spells them

#include <string>
#include <string_view>

// Each byte becomes the unit of the same value (Latin-1), never sign-extended:
// "\xe9" is U+00E9. For test inputs that spell units one byte each.
inline std::u16string Latin1ToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes)
        out += static_cast<char16_t>(c);
    return out;
}

// Printable ASCII as is and every other unit as \uXXXX (lower-case hex), so
// that an expectation or a failure message shows exactly which units differ.
inline std::string Narrow(std::u16string_view text)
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
