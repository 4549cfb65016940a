// Encoding names as they appear in XML declarations and HTML meta elements,
// mapped to Windows code page numbers.
#pragma once

#include <cstddef>
#include <string_view>

// Code pages with a meaning of their own besides the named ones.
constexpr int CODE_PAGE_ANSI = 0; // the system's ANSI code page
constexpr int CODE_PAGE_UTF16 = 1200;
constexpr int CODE_PAGE_UTF32 = 65005; // 32-bit little-endian units

// One known encoding name, in lower case, and its code page.
struct CodePageName {
    int codePage;
    const char *name;
};

constexpr std::size_t CODE_PAGE_NAME_COUNT = 254;

// Every known name, grouped by code page in ascending order.
extern const CodePageName CODE_PAGE_NAMES[CODE_PAGE_NAME_COUNT];

// The code page for an encoding name, ignoring ASCII case: 0 for an empty
// name, 65005 for a name that begins with "UTF-32", -1 for an unknown name.
int EncodingToCodePage(std::u16string_view name);
