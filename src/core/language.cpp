#include "language.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameLetters(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Lower(x) == Lower(y); });
}

// The name's subtags, lower-case, without an encoding or modifier suffix.
std::u16string Normalize(std::u16string_view name)
{
    name = name.substr(0, std::min(name.find(u'.'), name.find(u'@')));
    std::u16string normal;
    for (char16_t c : name)
        normal += c == u'_' ? u'-' : Lower(c);
    return normal;
}

bool HasSubtag(const std::u16string &name, std::u16string_view subtag)
{
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find(u'-', start), name.size());
        if (SameLetters(std::u16string_view(name).substr(start, end - start), subtag))
            return true;
        start = end + 1;
    }
    return false;
}

// Chinese is written in two scripts; we ship the simplified one. A name
// without a script implies it from its region, as Windows does: Taiwan,
// Hong Kong and Macao read the traditional script, which we do not ship.
bool IsTraditionalChinese(const std::u16string &name)
{
    if (HasSubtag(name, u"hans"))
        return false;
    return HasSubtag(name, u"hant") || HasSubtag(name, u"tw") || HasSubtag(name, u"hk") || HasSubtag(name, u"mo");
}

} // namespace

std::u16string_view ChooseLanguage(std::u16string_view localeName)
{
    const std::u16string name = Normalize(localeName);
    for (std::u16string_view shipped : SHIPPED_LANGUAGES) {
        if (SameLetters(name, shipped))
            return shipped;
    }
    const std::u16string primary = name.substr(0, name.find(u'-'));
    if (primary == u"zh")
        return IsTraditionalChinese(name) ? DEFAULT_LANGUAGE : u"zh-Hans";
    for (std::u16string_view shipped : SHIPPED_LANGUAGES) {
        if (primary == shipped)
            return shipped;
    }
    return DEFAULT_LANGUAGE;
}
