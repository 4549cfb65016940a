// Character and entity references in element text.
#include <gtest/gtest.h>

#include "xml_document.h"
#include "test_text.h"

namespace {

// Runs short Latin-1 texts through DecodeEntities and compares the results with the expected
// UTF-16. Each row is decoded twice, with its exact length and with -1, and both calls must give
// the same text. A second test passes counts smaller than the text.
struct EntityCase {
    const char *text;
    std::u16string decoded;
};

TEST(DecodeEntities, ReferencesAndWhatIsLeftAlone)
{
    // The pair for &#12345678; follows from 12345678 - 0x10000 = 0xBB614E: bits 10 to 19 plus
    // 0xD800 give 0xDAD8, the low ten bits plus 0xDC00 give 0xDD4E.
    const EntityCase cases[] = {
        {"a &amp; b", u"a & b"},
        {"&lt;&gt;&quot;&apos;", u"<>\"'"},
        {"&#65;&#x41;&#X41;", u"AAA"},
        {"&#x1F600;", u"\U0001F600"},
        {"&auml;&Auml;&AUML;", u"\u00e4\u00c4\u00c4"},
        {"&AMP;&Amp;", u"&&"},
        {"&dArr;&darr;&DARR;", u"\u21d3\u2193\u21d3"},
        {"&Prime;&prime;&PRIME;", u"\u2033\u2032\u2033"},
        {"&nbsp;&euro;&thetasym;&yuml;&Yuml;", u"\u00a0\u20ac\u03d1\u00ff\u0178"},
        {"&# 65;&#+66;&#x0x43;&#0065;", u"ABCA"},
        // Values beyond 16 bits become a pair, computed in 32-bit signed arithmetic even when out of range.
        {"&#-1;", {0xDBBF, 0xDFFF}},
        {"&nosuch;", u"&nosuch;"},
        {"&amp", u"&amp"},
        {"&#0;&#;&#x;&#xg;", u"&#0;&#;&#x;&#xg;"},
        {"&thetasymxx;", u"&thetasymxx;"},
        {"&123456789;", u"&123456789;"},
        {"&#12345678;", {0xDAD8, 0xDD4E}},
        {"&\xe4uml;", u"&\u00e4uml;"},
        {"&&amp;;", u"&&;"},
        {"", u""},
    };
    for (const EntityCase &c : cases) {
        const std::u16string text = Latin1ToUtf16(c.text);
        EXPECT_EQ(Narrow(DecodeEntities(text.c_str(), static_cast<int>(text.size()))), Narrow(c.decoded)) << c.text;
        EXPECT_EQ(Narrow(DecodeEntities(text.c_str(), -1)), Narrow(c.decoded)) << c.text;
    }
}

TEST(DecodeEntities, ReferenceMayReachPastTheCountButNotTheNul)
{
    // The count limits where a reference may begin: with 3, the "&" at 1 is inside, so &#65; is
    // read whole, but y is not copied.
    const std::u16string text = u"x&#65;y";
    EXPECT_EQ(DecodeEntities(text.c_str(), 3), u"xA");
    EXPECT_EQ(DecodeEntities(text.c_str(), 1), u"x");
    const std::u16string cut = u"&amp";
    EXPECT_EQ(DecodeEntities(cut.c_str(), 2), u"&a");
}

} // namespace
