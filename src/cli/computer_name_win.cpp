/*
 * Asks Windows for the computer's name, and gives an empty string when the call fails.
 */
#include "computer_name.h"

#include "wide_text_win.h"

#include <windows.h>

std::u16string ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On success size holds the length without the NUL.
    return GetComputerNameW(name, &size) ? FromWide(std::wstring(name, size)) : std::u16string();
}
