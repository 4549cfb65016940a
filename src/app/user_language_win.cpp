/*
 * Builds an LCID from the user's UI language and asks Windows for that locale's name.
 */
#include "user_language_win.h"

#include "wide_text_win.h"

#include <windows.h>

std::u16string UserLocaleName()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, 0) == 0)
        return {};
    return FromWide(name);
}
