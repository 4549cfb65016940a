// Which of the shipped languages the window speaks, from the name of the
// user's interface language ("de-AT", "zh-Hans-CN", "ja-JP").
#pragma once

#include "shipped_languages.h" // SHIPPED_LANGUAGES, DEFAULT_LANGUAGE, LANGUAGE_MATCHES

#include <string_view>

// The shipped language for localeName (BCP 47 as LCIDToLocaleName gives it;
// "_" is taken for "-" and anything from "." or "@" on is ignored): the name
// itself when shipped, else the language its primary subtag names (one that
// names the language's own script wins, one of its other scripts chooses
// none), else DEFAULT_LANGUAGE.
std::u16string_view ChooseLanguage(std::u16string_view localeName);
