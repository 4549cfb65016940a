// The platform-independent part of ConvertText: the name lookup and UTF-32.
#include "convert_text.h"

#include "code_pages.h"

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

char32_t ReadUtf32Le(const unsigned char *unit)
{
    return static_cast<char32_t>(unit[0]) | static_cast<char32_t>(unit[1]) << 8 | static_cast<char32_t>(unit[2]) << 16 |
           static_cast<char32_t>(unit[3]) << 24;
}

bool NeedsSurrogatePair(char32_t value) { return value >= 0x10000 && value <= 0x10FFFF; }

// Reads whole 32-bit little-endian units only: a trailing partial unit is
// dropped rather than read past the bytes given. Values beyond Unicode have
// no UTF-16 form and become the replacement character.
std::size_t ConvertUtf32LeToUtf16(const unsigned char *bytes, std::size_t count, char16_t *output,
                                  std::size_t outputCapacity)
{
    std::size_t needed = 0;
    for (std::size_t i = 0; i + 4 <= count; i += 4)
        needed += NeedsSurrogatePair(ReadUtf32Le(bytes + i)) ? 2 : 1;
    if (output == nullptr)
        return needed;
    if (outputCapacity < needed)
        return 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        char32_t value = ReadUtf32Le(bytes + i);
        if (NeedsSurrogatePair(value)) {
            output[written++] = static_cast<char16_t>(0xD800 | ((value - 0x10000) >> 10));
            output[written++] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
        } else {
            output[written++] = static_cast<char16_t>(value < 0x10000 ? value : REPLACEMENT_CHARACTER);
        }
    }
    return written;
}

} // namespace

std::size_t ConvertText(std::u16string_view targetEncoding, std::u16string_view sourceEncoding,
                        const unsigned char *bytes, std::size_t count, char16_t *output, std::size_t outputCapacity)
{
    if (targetEncoding != u"UTF-16")
        return 0;
    int codePage = EncodingToCodePage(sourceEncoding);
    if (codePage < 0)
        codePage = CODE_PAGE_ANSI;
    if (codePage == CODE_PAGE_UTF16)
        return 0;
    if (codePage == CODE_PAGE_UTF32)
        return ConvertUtf32LeToUtf16(bytes, count, output, outputCapacity);
    return ConvertCodePageToUtf16(codePage, bytes, count, output, outputCapacity);
}
