#include "picture_name.h"

#include <array>
#include <string>

namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// The last character of a numbered device's name: a digit, or a superscript
// one, two or three (U+00B9, U+00B2, U+00B3), which Windows takes as digits
// there too.
bool IsDeviceDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'\u00b9' || c == u'\u00b2' || c == u'\u00b3';
}

// CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (and COM or LPT with a
// superscript digit) name devices in every folder, with any extension
// ("COM1.bmp" opens the port too), so a skin could make the window open a
// serial port or a printer by naming one.
bool IsDeviceName(std::u16string_view name)
{
    std::u16string_view base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ')
        base.remove_suffix(1);
    std::u16string upper;
    for (char16_t c : base)
        upper += Upper(c);
    static const std::array<std::u16string_view, 4> plain = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (std::u16string_view device : plain) {
        if (upper == device)
            return true;
    }
    return upper.size() == 4 && (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0) &&
           IsDeviceDigit(upper[3]);
}

} // namespace

bool IsPlainPictureName(std::u16string_view name)
{
    return !name.empty() && name.find_first_of(u"\\/:") == std::u16string_view::npos &&
           name.find(u"..") == std::u16string_view::npos && !IsDeviceName(name);
}
