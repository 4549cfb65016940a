// The shipped language for a locale name, as the program chooses it from
// the user's interface language.
#include "language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

struct LanguageCase {
    const char *label;
    std::u16string_view localeName;
    std::u16string_view expected;
};

const LanguageCase kLanguages[] = {
    {"English", u"en-US", u"en"},
    {"German of Austria by its primary language", u"de-AT", u"de"},
    {"German alone", u"de", u"de"},
    {"French of Canada", u"fr-CA", u"fr"},
    {"Spanish of Mexico", u"es-MX", u"es"},
    {"Spanish, international sort", u"es-ES_tradnl", u"es"},
    {"Japanese", u"ja-JP", u"ja"},
    {"Chinese of China", u"zh-CN", u"zh-Hans"},
    {"Chinese of Singapore", u"zh-SG", u"zh-Hans"},
    {"simplified script named", u"zh-Hans", u"zh-Hans"},
    {"simplified script with a region", u"zh-Hans-HK", u"zh-Hans"},
    {"Chinese without a region", u"zh", u"zh-Hans"},
    {"traditional script is not shipped", u"zh-Hant", u"en"},
    {"Taiwan reads the traditional script", u"zh-TW", u"en"},
    {"Hong Kong reads the traditional script", u"zh-HK", u"en"},
    {"letter case is not significant", u"DE-de", u"de"},
    {"POSIX form with an encoding", u"ja_JP.UTF-8", u"ja"},
    {"POSIX form with a modifier", u"de_DE@euro", u"de"},
    {"unknown language", u"pt-BR", u"en"},
    {"a prefix of a shipped name is not it", u"d", u"en"},
    {"a longer primary language is not a shipped one", u"deu", u"en"},
    {"empty (Windows had no name)", u"", u"en"},
    {"only separators", u"--_", u"en"},
};

TEST(ChooseLanguage, Table)
{
    for (const LanguageCase &c : kLanguages) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ChooseLanguage(c.localeName), c.expected);
    }
}

// Every answer is one of the shipped languages, so that the skin files have a group for it.
TEST(ChooseLanguage, AnswersAreShipped)
{
    for (const LanguageCase &c : kLanguages) {
        const std::u16string_view chosen = ChooseLanguage(c.localeName);
        EXPECT_NE(std::find(std::begin(SHIPPED_LANGUAGES), std::end(SHIPPED_LANGUAGES), chosen),
                  std::end(SHIPPED_LANGUAGES))
            << c.label;
    }
}

// Whatever languages.json lists: each language is chosen by its own name,
// and by its primary subtag with any region, but not with one of the
// subtags that name a script it is not written in.
TEST(ChooseLanguage, EveryListedLanguageIsReachable)
{
    for (const LanguageMatch &match : LANGUAGE_MATCHES) {
        const std::u16string primary(match.windowsPrimary);
        SCOPED_TRACE(std::string(match.language.begin(), match.language.end()));
        EXPECT_EQ(ChooseLanguage(match.language), match.language);
        EXPECT_EQ(ChooseLanguage(primary + u"-XY"), match.language);
        std::u16string_view others = match.otherScriptSubtags;
        while (!others.empty()) {
            const std::size_t end = std::min(others.find(u'-'), others.size());
            EXPECT_NE(ChooseLanguage(primary + u"-" + std::u16string(others.substr(0, end))), match.language);
            others.remove_prefix(std::min(end + 1, others.size()));
        }
    }
}

} // namespace
