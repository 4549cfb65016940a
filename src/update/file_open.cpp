/*
 * Opens a file from its UTF-16 path by passing fopen the UTF-8 form. ToUtf8 reads one code point
 * at a time and writes it as one to four bytes, with the size chosen by range.
 */
#include "file_open.h"

#include <cstdint>

namespace {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, which names no file the
// program would look for.
std::string ToUtf8(const std::u16string &text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, written below as F0 9F 98 80.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            // The low half is used up here; read again, it would count as a lone surrogate and add
            // U+FFFD.
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

} // namespace

FileHandle OpenForReading(const std::u16string &path) { return FileHandle(std::fopen(ToUtf8(path).c_str(), "rb")); }
