#include "language.h"

#include <algorithm>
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

// A language may be written in scripts we do not ship: of Chinese we ship
// the simplified one. A name with the language's own script ("zh-Hans-HK")
// reads it; one without a script implies it from its region, as Windows
// does, and Taiwan, Hong Kong and Macao read the traditional script.
bool NamesAnotherScript(const std::u16string &name, const LanguageMatch &match)
{
    const std::u16string_view ownScript = match.language.substr(std::min(match.language.find(u'-'),
                                                                         match.language.size()));
    if (!ownScript.empty() && HasSubtag(name, ownScript.substr(1)))
        return false;
    std::u16string_view others = match.otherScriptSubtags;
    while (!others.empty()) {
        const std::size_t end = std::min(others.find(u'-'), others.size());
        if (HasSubtag(name, others.substr(0, end)))
            return true;
        others.remove_prefix(std::min(end + 1, others.size()));
    }
    return false;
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
    for (const LanguageMatch &match : LANGUAGE_MATCHES) {
        if (SameLetters(primary, match.windowsPrimary) && !NamesAnotherScript(name, match))
            return match.language;
    }
    return DEFAULT_LANGUAGE;
}
