// Encoding names to code pages, and the conversion of named encodings to UTF-16.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "code_pages.h"
#include "convert_text.h"
#include "test_text.h"

namespace {

TEST(EncodingToCodePage, KnownAndUnknownNames)
{
    struct Case {
        std::u16string name;
        int codePage;
    };
    const Case cases[] = {
        {u"UTF-8", 65001},
        {u"Latin1", 28591},
        {u"UTF-32BE", 65005},
        {u"UTF-32", 65005},
        {u"utf-32", -1}, // only the capital spelling means UTF-32
        {u"Utf-32LE", -1},
        {u"", 0},
        {u"windows-1252", 1252},
        {u"WINDOWS-1252", 1252},
        {u"Shift_JIS", 932},
        {u"koi8-r", 20866},
        {u"ISO_646.irv:1991", 20127},
        {u"_iso-2022-jp$SIO", 50222},
        {u"extended_unix_code_packed_format_for_japanese", 51932},
        {u"utf-16", 1200},
        {u"UTF-16LE", -1},
        {u"utf8", -1},
        {u" utf-8", -1},
        {u"utf-8 ", -1},
        {u"x-no-such", -1},
        {u"\u00fctf-8", -1}, // only A-Z are lowered
        {std::u16string(100, u'a'), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EncodingToCodePage(c.name), c.codePage) << Narrow(c.name);
}

TEST(EncodingToCodePage, EveryTableNameInAnyCaseGivesItsCodePage)
{
    std::set<std::string> names;
    std::set<int> codePages;
    std::vector<int> bucketSizes(150);
    for (const CodePageName &entry : CODE_PAGE_NAMES) {
        ASSERT_NE(entry.name, nullptr);
        std::string name = entry.name;
        names.insert(name);
        codePages.insert(entry.codePage);
        int sum = 0;
        for (char c : name)
            sum += static_cast<unsigned char>(c);
        ++bucketSizes[static_cast<std::size_t>(sum % 150)];

        std::string upper = name;
        for (char &c : upper)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        EXPECT_EQ(EncodingToCodePage(Utf8ToUtf16(name)), entry.codePage) << name;
        EXPECT_EQ(EncodingToCodePage(Utf8ToUtf16(upper)), entry.codePage) << upper;
    }
    EXPECT_EQ(names.size(), 254u);
    EXPECT_EQ(codePages.size(), 116u);
    // Spread over 150 buckets by the sum of their character codes, the full
    // list leaves exactly 25 buckets empty; a mistyped name would most
    // likely move one.
    EXPECT_EQ(std::count(bucketSizes.begin(), bucketSizes.end(), 0), 25);
}

std::u16string Convert(std::u16string_view encoding, const std::string &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t measured = ConvertText(u"UTF-16", encoding, data, bytes.size(), nullptr, 0);
    std::u16string text(measured, u'\0');
    std::size_t written = ConvertText(u"UTF-16", encoding, data, bytes.size(), text.data(), text.size());
    EXPECT_EQ(written, measured);
    text.resize(written);
    return text;
}

TEST(ConvertText, NamedEncodingsToUtf16)
{
    struct Case {
        std::u16string encoding;
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {u"UTF-8", "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", u"a\u00e4\u20ac\U0001F600"},
        {u"windows-1252", "\x80\xe9", u"\u20ac\u00e9"},
        {u"ISO-8859-1", "\x80\xe9", u"\u0080\u00e9"},
        {u"koi8-r", "\xf0\xd2\xc9", u"\u041f\u0440\u0438"},
        {u"shift_jis", "\x93\xfa\x96\x7b", u"\u65e5\u672c"},
        {u"euc-kr", "\xc7\xd1", u"\ud55c"},
        {u"big5", "\xa4\xa4", u"\u4e2d"},
        {u"ebcdic-cp-us", "\xc1\x81", u"Aa"},
        {u"us-ascii", "Az", u"Az"},
        {u"utf-7", "A+AKQ-", u"A\u00a4"},
        {u"", "\x80", u"\u20ac"},          // the ANSI code page
        {u"x-no-such", "\x80", u"\u20ac"}, // unknown names fall back to it
        {u"UTF-8",
         "a\xff"
         "b",
         u"a\ufffd"
         "b"},
        {u"UTF-8", "a\xe2\x82", u"a\ufffd\ufffd"}, // cut short at the end
        // 32-bit little-endian units; the trailing two bytes make no unit.
        {u"UTF-32LE", std::string("A\0\0\0\0\xf6\x01\0\xff\xff\x11\0\x42\0", 14), u"A\U0001F600\ufffd"},
        {u"utf-16", "a\0", u""}, // UTF-16 files are read without conversion
    };
    for (const Case &c : cases)
        EXPECT_EQ(Convert(c.encoding, c.bytes), c.text) << Narrow(c.encoding);
}

TEST(ConvertText, RefusesOtherTargetsAndTooSmallOutput)
{
    const unsigned char bytes[] = {'a', 'b', 'c'};
    char16_t output[3] = {};
    EXPECT_EQ(ConvertText(u"UTF-8", u"windows-1252", bytes, 3, nullptr, 0), 0u);
    EXPECT_EQ(ConvertText(u"UTF-16", u"windows-1252", bytes, 3, output, 2), 0u);
    EXPECT_EQ(ConvertText(u"UTF-16", u"UTF-32", bytes, 3, output, 3), 0u);
    EXPECT_EQ(ConvertText(u"UTF-16", u"windows-1252", bytes, 3, output, 3), 3u);
    EXPECT_EQ(std::u16string(output, 3), u"abc");
}

// Every code page of the table either converts or is one that this
// platform's converter lacks; a mistyped converter name would show up here.
TEST(ConvertText, EveryAvailableCodePageConvertsALetter)
{
    const std::set<int> unavailable = {720,   1200,  1201,  10001, 10002, 10003, 10004, 10005, 10006, 10008, 10081,
                                       20000, 20002, 20105, 20106, 20107, 20108, 20833, 20838, 20873, 29001, 52936,
                                       57002, 57003, 57004, 57005, 57006, 57007, 57008, 57009, 57010, 57011};
    const unsigned char letter[] = {0x41};
    for (const CodePageName &entry : CODE_PAGE_NAMES) {
        std::size_t units = ConvertText(u"UTF-16", Utf8ToUtf16(entry.name), letter, 1, nullptr, 0);
        EXPECT_EQ(units, unavailable.count(entry.codePage) ? 0u : 1u) << entry.name << " " << entry.codePage;
    }
}

} // namespace
