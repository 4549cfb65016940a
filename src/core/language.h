// Which of the shipped languages the window speaks, from the name of the
// user's interface language ("de-AT", "zh-Hans-CN", "ja-JP").
#pragma once

#include <string_view>

// The languages Strings.xml and the skin carry; English is the default.
inline constexpr std::u16string_view SHIPPED_LANGUAGES[] = {u"en", u"de", u"fr", u"es", u"ja", u"zh-Hans"};
constexpr std::u16string_view DEFAULT_LANGUAGE = u"en";

// The shipped language for localeName (BCP 47 as LCIDToLocaleName gives it;
// "_" is taken for "-" and anything from "." or "@" on is ignored): the name
// itself when shipped, else its primary language, else DEFAULT_LANGUAGE.
std::u16string_view ChooseLanguage(std::u16string_view localeName);
