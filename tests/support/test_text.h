// Text conversions for native tests: inputs written as byte strings, paths
// from the C library, and UTF-16 results turned readable for messages.
#pragma once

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

// UTF-8 (plain ASCII included) as UTF-16, for paths and names as the C
// library and the file system spell them. A byte that starts no complete
// sequence becomes U+FFFD.
inline std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0; // of the sequence the lead byte starts; 0 when it starts none
        char32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07u;
        }
        std::size_t taken = 1;
        while (taken < length && i + taken < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + taken]) & 0xC0) == 0x80) {
            code = code << 6 | (static_cast<unsigned char>(utf8[i + taken]) & 0x3Fu);
            ++taken;
        }
        if (length == 0 || taken < length) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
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
