#include "file_open.h"

#include <wchar.h>

FileHandle OpenForReading(const std::u16string &path)
{
    // char16_t and wchar_t are both UTF-16 units on Windows.
    return FileHandle(_wfopen(reinterpret_cast<const wchar_t *>(path.c_str()), L"rb"));
}
