// The encoding named inside a text, and the UTF-8 validity check.
#include <gtest/gtest.h>

#include <string>

#include "test_text.h"
#include "text_decoding.h"

namespace {

TEST(DeclaredEncoding, FindsXmlDeclarationsAndHtmlMetaElements)
{
    struct Case {
        std::u16string text;
        std::u16string encoding;
    };
    const Case cases[] = {
        {u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r/>", u"windows-1252"},
        {u"<?xml encoding='UTF-8' version='1.0'?>", u"UTF-8"},
        {u"<?XML VERSION='1.0' ENCODING='koi8-r'?>", u"koi8-r"},
        {u"\r\n  <?xml version='1.0' encoding='latin1'?>", u"latin1"},
        {u"<!-- first --><?xml version='1.0' encoding='latin1'?>", u"latin1"},
        {u"<?xml version='1.0'?><?xml encoding='latin1'?>", u""},  // only the first xml one counts
        {u"<?pi x?><?xml version='1.0' encoding='latin1'?>", u""}, // a name was read in the first
        {u"<r/><?xml version='1.0' encoding='latin1'?>", u""},
        {u"<?xml version='1.0' encoding='latin1'", u""}, // unterminated
        {u"", u""},
        {u"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=koi8-r\"></head>", u"koi8-r"},
        {u"<HTML><HEAD><META HTTP-EQUIV=Content-Type CONTENT='text/html;charset=Shift_JIS'>", u"Shift_JIS"},
        {u"<html><meta name=x><meta http-equiv='Content-Type' content='text/html; charset = gb2312'>", u"gb2312"},
        // A Content-Type meta element without a charset ends the search.
        {u"<html><meta http-equiv='Content-Type' content='text/html'>"
         u"<meta http-equiv='Content-Type' content='text/html; charset=koi8-r'>",
         u""},
        {u"<html><meta http-equiv='Content-Type'><meta http-equiv='Content-Type' content='charset=koi8-r'>", u""},
        {u"<html><head></head><meta http-equiv='Content-Type' content='text/html; charset=koi8-r'>", u""},
        {u"<body><meta http-equiv='Content-Type' content='text/html; charset=koi8-r'>", u""},
        {u"<html><meta http-equiv='refresh' content='charset=koi8-r'>"
         u"<meta http-equiv='Content-Type' content='text/html; charset=latin1'>",
         u"latin1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DeclaredEncoding(c.text), c.encoding) << Narrow(c.text);
    }
}

TEST(IsValidUtf8, FollowsTheLeadBytes)
{
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"\xc3", false}, // cut short by the count
        {"\xe2\x82", false},
        {"\xc3"
         "a",
         false},                         // continuation without its top bit
        {"\xf8\x80\x80\x80\x80", false}, // no five-byte sequences
        {"\xff", false},
        {std::string("a\0\xff", 3), true}, // checking stops at a zero byte
        {std::string("\xc3\0", 2), false}, // a zero byte cannot continue
        {"\x80\x80", true},                // a stray continuation byte leads a sequence of its own
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsValidUtf8(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()), c.valid)
            << testing::PrintToString(c.bytes);
    }
}

TEST(IsValidUtf8, NeverLooksPastTheCount)
{
    const unsigned char bytes[] = {'a', 0xe2, 0x82, 0xac};
    EXPECT_FALSE(IsValidUtf8(bytes, 3));
    EXPECT_TRUE(IsValidUtf8(bytes, 4));
    EXPECT_TRUE(IsValidUtf8(bytes, 1));
}

} // namespace
