// The encoding-name table and its lookup.
#include "code_pages.h"

#include <cstring>

// Names are stored in lower case; a lookup lowers only the letters A-Z of
// the name asked for, so any other character must match exactly.
// clang-format off
const CodePageName CODE_PAGE_NAMES[CODE_PAGE_NAME_COUNT] = {
    {37, "ebcdic-cp-us"},
    {420, "x-ebcdic-arabic"},
    {437, "437"}, {437, "codepage437"}, {437, "cp437"}, {437, "cspc8"}, {437, "ibm437"},
    {708, "asmo-708"},
    {720, "dos-720"},
    {737, "ibm737"},
    {775, "cp500"}, {775, "ibm775"},
    {850, "ibm850"},
    {852, "cp852"}, {852, "ibm852"},
    {857, "ibm857"},
    {861, "ibm861"},
    {862, "dos-862"},
    {866, "cp866"}, {866, "ibm866"},
    {869, "ibm869"},
    {870, "cp870"},
    {874, "dos-874"}, {874, "iso-8859-11"}, {874, "tis-620"}, {874, "windows-874"},
    {875, "x-ebcdic-greekmodern"},
    {932, "csshiftjis"}, {932, "cswindows31j"}, {932, "ms_kanji"}, {932, "shift-jis"},
    {932, "shift_jis"}, {932, "x-ms-cp932"}, {932, "x-sjis"},
    {936, "chinese"}, {936, "cn-gb"}, {936, "csgb2312"}, {936, "csgb231280"},
    {936, "csiso58gb231280"}, {936, "gb2312"}, {936, "gb2312-80"}, {936, "gb231280"},
    {936, "gb_2312-80"}, {936, "gbk"}, {936, "iso-ir-58"},
    {949, "csksc56011987"}, {949, "euc-kr"}, {949, "iso-ir-149"}, {949, "korean"},
    {949, "ks_c_5601"}, {949, "ks_c_5601-1987"}, {949, "ks_c_5601-1989"}, {949, "ks_c_5601_1987"},
    {949, "ksc5601"}, {949, "ksc_5601"},
    {950, "big5"}, {950, "cn-big5"}, {950, "csbig5"}, {950, "x-x-big5"},
    {1026, "cp1026"},
    {1140, "x-ebcdic-cp-us-euro"},
    {1142, "x-ebcdic-denmarknorway-euro"},
    {1143, "x-ebcdic-finlandsweden-euro"}, {1143, "x-ebcdic-france"},
    {1143, "x-ebcdic-germany-euro"},
    {1144, "x-ebcdic-italy-euro"},
    {1145, "x-ebcdic-spain-euro"},
    {1146, "x-ebcdic-uk-euro"},
    {1147, "x-ebcdic-france-euro"},
    {1148, "x-ebcdic-international-euro"},
    {1149, "x-ebcdic-icelandic-euro"},
    {1200, "unicode"}, {1200, "utf-16"},
    {1201, "unicodefffe"},
    {1250, "windows-1250"}, {1250, "x-cp1250"},
    {1251, "windows-1251"}, {1251, "x-cp1251"},
    {1252, "iso-ir-6"}, {1252, "us"}, {1252, "windows-1252"}, {1252, "x-ansi"},
    {1253, "windows-1253"},
    {1254, "windows-1254"},
    {1255, "iso_8859-8-i"}, {1255, "windows-1255"},
    {1256, "cp1256"}, {1256, "windows-1256"},
    {1257, "windows-1257"},
    {1258, "windows-1258"},
    {1361, "johab"},
    {10000, "macintosh"},
    {10001, "x-mac-japanese"},
    {10002, "x-mac-chinesetrad"},
    {10003, "x-mac-korean"},
    {10004, "x-mac-arabic"},
    {10005, "x-mac-hebrew"},
    {10006, "x-mac-greek"},
    {10007, "x-mac-cyrillic"},
    {10008, "x-mac-chinesesimp"},
    {10029, "x-mac-ce"},
    {10079, "x-mac-icelandic"},
    {10081, "x-mac-turkish"},
    {20000, "x-chinese-cns"},
    {20002, "x-chinese-eten"},
    {20105, "x-ia5"},
    {20106, "x-ia5-german"},
    {20107, "x-ia5-swedish"},
    {20108, "x-ia5-norwegian"},
    {20127, "ansi_x3.4-1968"}, {20127, "ansi_x3.4-1986"}, {20127, "ascii"}, {20127, "cp367"},
    {20127, "csascii"}, {20127, "ibm367"}, {20127, "iso-ir-6us"}, {20127, "iso646-us"},
    {20127, "iso_646.irv:1991"}, {20127, "us-ascii"},
    {20273, "x-ebcdic-germany"},
    {20277, "x-ebcdic-denmarknorway"},
    {20278, "x-ebcdic-finlandsweden"},
    {20280, "x-ebcdic-italy"},
    {20284, "x-ebcdic-spain"},
    {20285, "x-ebcdic-uk"},
    {20290, "x-ebcdic-japanesekatakana"},
    {20423, "x-ebcdic-greek"},
    {20424, "x-ebcdic-hebrew"},
    {20833, "x-ebcdic-koreanextended"},
    {20838, "x-ebcdic-thai"},
    {20866, "cskoi8r"}, {20866, "koi"}, {20866, "koi8"}, {20866, "koi8-r"}, {20866, "koi8r"},
    {20873, "x-ebcdic-icelandic"},
    {20880, "x-ebcdic-cyrillicrussian"},
    {20905, "x-ebcdic-turkish"},
    {21025, "x-ebcdic-cyrillicserbianbulgarian"},
    {21866, "koi8-ru"}, {21866, "koi8-u"},
    {28591, "cp819"}, {28591, "ibm819"}, {28591, "iso-8859-1"}, {28591, "iso-ir-100"},
    {28591, "iso8859-1"}, {28591, "iso_8859-1"}, {28591, "iso_8859-1:1987"}, {28591, "l1"},
    {28591, "latin1"},
    {28592, "csisolatin2"}, {28592, "iso-8859-2"}, {28592, "iso-ir-101"}, {28592, "iso8859-2"},
    {28592, "iso_8859-2"}, {28592, "iso_8859-2:1987"}, {28592, "l2"}, {28592, "latin2"},
    {28593, "csiso"}, {28593, "iso-8859-3"}, {28593, "iso-ir-109"}, {28593, "iso_8859-3"},
    {28593, "iso_8859-3:1988"}, {28593, "l3"}, {28593, "latin3"},
    {28594, "csisolatin4"}, {28594, "iso-8859-4"}, {28594, "iso-ir-110"}, {28594, "iso_8859-4"},
    {28594, "iso_8859-4:1988"}, {28594, "l4"}, {28594, "latin4"},
    {28595, "csisolatin5"}, {28595, "csisolatincyrillic"}, {28595, "cyrillic"},
    {28595, "iso-8859-5"}, {28595, "iso-ir-144"}, {28595, "iso_8859-5"},
    {28595, "iso_8859-5:1988"}, {28595, "l5"},
    {28596, "arabic"}, {28596, "csisolatinarabic"}, {28596, "ecma-114"}, {28596, "iso-8859-6"},
    {28596, "iso-ir-127"}, {28596, "iso_8859-6"}, {28596, "iso_8859-6:1987"},
    {28597, "csisolatingreek"}, {28597, "ecma-118"}, {28597, "elot_928"}, {28597, "greek"},
    {28597, "greek8"}, {28597, "iso-8859-7"}, {28597, "iso-ir-126"}, {28597, "iso_8859-7"},
    {28597, "iso_8859-7:1987"},
    {28598, "csisolatinhebrew"}, {28598, "hebrew"}, {28598, "iso-8859-8"}, {28598, "iso-ir-138"},
    {28598, "iso_8859-8"}, {28598, "iso_8859-8:1988"}, {28598, "visual"},
    {28599, "iso-8859-9"}, {28599, "iso-ir-148"}, {28599, "iso_8859-9"},
    {28599, "iso_8859-9:1989"}, {28599, "latin5"},
    {28605, "iso-8859-15"}, {28605, "iso_8859-15"}, {28605, "l9"}, {28605, "latin9"},
    {29001, "x-europa"},
    {38598, "iso-8859-8-i"}, {38598, "logical"},
    {50220, "iso-2022-jp"},
    {50221, "_iso-2022-jp"}, {50221, "csiso2022jp"},
    {50222, "_iso-2022-jp$sio"},
    {50225, "csiso2022kr"}, {50225, "iso-2022-kr"},
    {50930, "x-ebcdic-japaneseandkana"},
    {50933, "x-ebcdic-japaneseanduscanada"}, {50933, "x-ebcdic-koreanandkoreanextended"},
    {50935, "x-ebcdic-simplifiedchinese"},
    {50937, "x-ebcdic-traditionalchinese"},
    {50939, "x-ebcdic-japaneseandjapaneselatin"},
    {51932, "cseucpkdfmtjapanese"}, {51932, "euc-jp"},
    {51932, "extended_unix_code_packed_format_for_japanese"}, {51932, "x-euc"},
    {51932, "x-euc-jp"},
    {51936, "euc-cn"}, {51936, "x-euc-cn"},
    {51949, "cseuckr"},
    {52936, "hz-gb-2312"},
    {57002, "x-iscii-de"},
    {57003, "x-iscii-be"},
    {57004, "x-iscii-ta"},
    {57005, "x-iscii-te"},
    {57006, "x-iscii-as"},
    {57007, "x-iscii-or"},
    {57008, "x-iscii-ka"},
    {57009, "x-iscii-ma"},
    {57010, "x-iscii-gu"},
    {57011, "x-iscii-pa"},
    {65000, "csunicode11utf7"}, {65000, "unicode-1-1-utf-7"}, {65000, "utf-7"},
    {65000, "x-unicode-2-0-utf-7"},
    {65001, "unicode-1-1-utf-8"}, {65001, "unicode-2-0-utf-8"}, {65001, "utf-8"},
    {65001, "x-unicode-2-0-utf-8"},
};
// clang-format on

namespace {

// Names this long are never looked up; the longest known name has 45 characters.
constexpr std::size_t LONGEST_NAME_LOOKED_UP = 99;

// Works by arithmetic on the unit, with no locale involved, so the result is the same on every
// system. For example, K is 0x4B; less 0x41 plus 0x61 gives 0x6B, which is k. Digits, punctuation
// and units above 0x7F come back unchanged.
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Only the name is lowered, never the entry, so a table entry containing a capital letter could
// not match anything. The entry must be a NUL-terminated string and not null, because its length
// is measured with strlen.
bool SameLowerCaseName(std::u16string_view name, const char *entry)
{
    // Comparing lengths first rules out prefix matches, such as "utf-8" against "utf-80", and
    // keeps the index in the loop below inside both strings. The two lengths are comparable
    // because the entries are ASCII, one byte for each UTF-16 unit. The name is a view and need
    // not end in NUL.
    if (std::strlen(entry) != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The cast compares the byte by its value from 0 to 255. Where plain char is signed, a
        // byte above 0x7F would otherwise turn negative and never equal a UTF-16 unit.
        if (LowerAscii(name[i]) != static_cast<unsigned char>(entry[i]))
            return false;
    }
    return true;
}

} // namespace

// The tests run in a fixed order: empty name, UTF-32 prefix, length limit, then the table.
// "Shift_JIS" passes the first three, is compared as "shift_jis" and gives 932. "UTF-32BE" stops
// at the prefix test and gives 65005, while "utf-32" in lower case fails that test, finds no table
// entry and gives -1. Surrounding blanks are not trimmed, so " utf-8" is unknown.
int EncodingToCodePage(std::u16string_view name)
{
    // An empty name is answered apart from an unknown one, so a caller can tell "no encoding
    // given" (0) from "not recognised" (-1). ConvertText treats both as the ANSI code page.
    if (name.empty())
        return CODE_PAGE_ANSI;
    // Only this exact spelling selects UTF-32; the table has no UTF-32 names.
    if (name.substr(0, 6) == u"UTF-32")
        return CODE_PAGE_UTF32;
    // A name of 99 units is still looked up and one of 100 is not. With the present table this
    // only saves the scan, since no entry is that long; a new entry longer than the limit could
    // never be found. The UTF-32 test comes earlier, so the limit does not apply to names with
    // that prefix.
    if (name.size() > LONGEST_NAME_LOOKED_UP)
        return -1;
    // A linear scan in which the first match wins, so a name listed twice would give the code page
    // of its earlier row. CODE_PAGE_NAME_COUNT must equal the number of rows: with fewer rows the
    // remaining elements would have a null name, and strlen would be called on it.
    for (const CodePageName &entry : CODE_PAGE_NAMES) {
        // Punctuation counts: "ISO-8859-8-I" gives 38598, but "ISO_8859-8-I", with an underscore,
        // matches a different row and gives 1255.
        if (SameLowerCaseName(name, entry.name))
            return entry.codePage;
    }
    // The failure value has to be negative because 0 already means the ANSI code page; ConvertText
    // tests for a value below zero.
    return -1;
}
