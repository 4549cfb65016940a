// Code page conversion with the system's MultiByteToWideChar.
#include "convert_text.h"

#include <climits>
#include <windows.h>

std::size_t ConvertCodePageToUtf16(int codePage, const unsigned char *bytes, std::size_t count, char16_t *output,
                                   std::size_t outputCapacity)
{
    if (count == 0 || count > INT_MAX)
        return 0;
    int capacity = output == nullptr ? 0 : static_cast<int>(outputCapacity > INT_MAX ? INT_MAX : outputCapacity);
    // wchar_t and char16_t are both 16-bit UTF-16 units on Windows.
    int converted = MultiByteToWideChar(static_cast<UINT>(codePage), 0, reinterpret_cast<const char *>(bytes),
                                        static_cast<int>(count), reinterpret_cast<wchar_t *>(output), capacity);
    return converted > 0 ? static_cast<std::size_t>(converted) : 0;
}
