// The name of the user's interface language as Windows reports it.
#pragma once

#include <string>

// GetUserDefaultUILanguage as a locale name ("de-DE", "zh-CN"); empty when
// Windows has no name for it.
std::u16string UserLocaleName();
