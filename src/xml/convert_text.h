// Conversion of text in a named encoding to UTF-16.
#pragma once

#include <cstddef>
#include <string_view>

// Converts count bytes in sourceEncoding to targetEncoding and returns the
// number of output units. With no output it only measures; with an output,
// outputCapacity must hold the measured count or the call gives 0. Only
// "UTF-16" is supported as the target. An empty or unknown source name means
// the system's ANSI code page; "UTF-16" itself gives 0 (the caller reads such
// files directly). 0 also means the conversion failed.
std::size_t ConvertText(std::u16string_view targetEncoding, std::u16string_view sourceEncoding,
                        const unsigned char *bytes, std::size_t count, char16_t *output, std::size_t outputCapacity);

// The platform's conversion of one Windows code page (0 = the system's ANSI
// code page) to UTF-16, with the same measuring and capacity rules. Invalid
// sequences give the platform's replacement characters. 0 for a code page the
// platform cannot convert.
std::size_t ConvertCodePageToUtf16(int codePage, const unsigned char *bytes, std::size_t count, char16_t *output,
                                   std::size_t outputCapacity);
