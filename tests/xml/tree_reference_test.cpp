// The element index against the reference model of the tree rules: random
// small documents, and the shapes that once cost quadratic time, in both
// name comparisons. Also the trie of open names on its own.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "open_names.h"
#include "reference_tree.h"
#include "test_text.h"
#include "xml_document.h"

namespace {

std::string Built(const std::u16string &text, int docFlags)
{
    XmlDocument document;
    document.statusText.clear();
    document.docFlags = docFlags;
    document.docText = text;
    document.BuildIndex();
    return DescribeRecords(document);
}

void ExpectSameTree(const std::u16string &text)
{
    for (int flags : {0, DOC_IGNORE_CASE})
        ASSERT_EQ(Built(text, flags), ReferenceTree(text, flags)) << Narrow(text) << " flags " << flags;
}

std::u16string Repeat(const std::u16string &piece, int count)
{
    std::u16string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Markup pieces that exercise the repairs: stray and mismatched end tags,
// names that close by a prefix (" =/[]" after it), letter case, errors.
const std::vector<std::u16string> PIECES = {
    u"<a>",
    u"</a>",
    u"<b>",
    u"</b>",
    u"<A>",
    u"</A>",
    u"<a/>",
    u"<b/>",
    u"</>",
    u"</ a>",
    u"<a b='1'>",
    u"<a=b>",
    u"</a=b>",
    u"</a=>",
    u"<a[x>",
    u"</a[>",
    u"<a]>",
    u"</a]>",
    u"<ab>",
    u"</ab>",
    u"</AB>",
    u"text",
    u" ",
    u"<!-- c -->",
    u"<?p x?>",
    u"<![CDATA[<a>]]>",
    u"<!DOCTYPE r [<!ELEMENT a ANY>]>",
    u"<!x>",
    u"<1>",
    u"</a",
    u"<a",
    u"<c>",
    u"</c>",
    u"<\u00e9>",
    u"</\u00c9>",
    u"<a\tb>",
    u"</a\n>",
    u"<a==b>",
    u"</a=",
};

TEST(TreeReference, RandomSmallDocuments)
{
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> piece(0, PIECES.size() - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int round = 0; round < 20000; ++round) {
        std::u16string text;
        for (int count = length(random); count > 0; --count)
            text += PIECES[piece(random)];
        ExpectSameTree(text);
    }
}

// The shapes that made the build quadratic, and their near relatives, each at
// a size the reference still builds quickly.
TEST(TreeReference, HostileShapes)
{
    constexpr int n = 300;
    const std::u16string shapes[] = {
        Repeat(u"<a>", n) + Repeat(u"</b>", n),                              // stray end tags under a deep stack
        Repeat(u"<a><b/>", n),                                               // unended, each with a child
        u"<r>" + Repeat(u"<a>x<b>y</b>", n),                                 // unended, text and closed children
        Repeat(u"<a>", n) + Repeat(u"</b>", n) + Repeat(u"</a>", n),         // strays, then every element closed
        u"<r>" + Repeat(u"<a><b><c/><d>", n) + Repeat(u"</a>", n) + u"</r>", // each end tag ends the two inside
        u"<r>" + Repeat(u"<a=b><a[c><a]d><x>", n) + Repeat(u"</a></a=b></x>", n) + u"</r>", // prefix names
        u"<r>" + Repeat(u"<a><b>", n) + Repeat(u"</a><q/>", n),             // the outer element closed each time
        u"<R>" + Repeat(u"<A><a>", n) + Repeat(u"</a></A>", n) + u"</r>",   // letter case
        Repeat(u"<a><b>", n) + Repeat(u"</c></b>", n) + Repeat(u"</a>", n), // strays between closes
        Repeat(u"<x><y>", n) + u"</x>" + Repeat(u"</y>", n) + u"<z/>",      // strays after a deep unwind
    };
    for (const std::u16string &text : shapes)
        ExpectSameTree(text);
}

TEST(OpenNames, AnswersWhetherAnEndTagClosesAnOpenName)
{
    struct Case {
        const char *label;
        std::vector<std::u16string> open;
        std::u16string token;
        bool ignoreCase;
        bool closes;
    };
    const Case cases[] = {
        {"the whole name", {u"item"}, u"item", false, true},
        {"a shorter token", {u"item"}, u"ite", false, false},
        {"a longer token", {u"item"}, u"items", false, false},
        {"the start before =", {u"a=b"}, u"a", false, true},
        {"the start before [", {u"a[b]"}, u"a", false, true},
        {"the start before ]", {u"a[b]"}, u"a[b", false, true},
        {"any start before one of them", {u"a=b=c"}, u"a=b", false, true},
        {"a start before another unit", {u"a.b"}, u"a", false, false},
        {"case differs", {u"Item"}, u"ITEM", false, false},
        {"case ignored", {u"Item"}, u"ITEM", true, true},
        {"an empty token", {u"a"}, u"", false, false},
        {"one of several", {u"x", u"yz", u"y=z"}, u"y", false, true},
        {"none open", {}, u"a", false, false},
    };
    for (const Case &c : cases) {
        OpenNames names(c.ignoreCase);
        for (const std::u16string &name : c.open)
            names.Add(name);
        EXPECT_EQ(names.AnyClosedBy(c.token), c.closes) << c.label;
    }
}

TEST(OpenNames, RemovesOneAddEachTime)
{
    OpenNames names(false);
    names.Add(u"a=b");
    names.Add(u"a=b");
    names.Add(u"ab");
    names.Remove(u"a=b");
    EXPECT_TRUE(names.AnyClosedBy(u"a"));
    names.Remove(u"a=b");
    EXPECT_FALSE(names.AnyClosedBy(u"a"));
    EXPECT_FALSE(names.AnyClosedBy(u"a=b"));
    EXPECT_TRUE(names.AnyClosedBy(u"ab"));
    // Nodes given back are taken again without stale counts.
    names.Add(u"a=c");
    EXPECT_TRUE(names.AnyClosedBy(u"a=c"));
    EXPECT_FALSE(names.AnyClosedBy(u"a=b"));
    names.Remove(u"ab");
    names.Remove(u"a=c");
    for (const char16_t *token : {u"a", u"ab", u"a=c", u""})
        EXPECT_FALSE(names.AnyClosedBy(token)) << Narrow(token);
}

} // namespace
