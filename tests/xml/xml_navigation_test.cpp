// Navigation over the index, element text and the attribute search.
#include <gtest/gtest.h>

#include "xml_document.h"
#include "test_text.h"

namespace {

// Builds a document ready for navigation. The flags are set before BuildIndex because end tags are
// matched under them. The result is ignored on purpose, as some tests pass an empty or unended
// text and look at what can still be read.
XmlDocument Parse(const std::u16string &text, int flags = 0)
{
    XmlDocument document;
    document.statusText.clear();
    document.docText = text;
    document.docFlags = flags;
    document.BuildIndex();
    return document;
}

// The fields are element numbers, with 0 for none, followed by the node kind. The braced lists in
// the tests rely on this order, which differs from the order of the checks in ExpectPosition.
struct Position {
    int parent, current, child, kind;
};

void ExpectPosition(const XmlDocument &document, Position expected, const char *step)
{
    EXPECT_EQ(document.parentPos, expected.parent) << step;
    EXPECT_EQ(document.currentPos, expected.current) << step;
    EXPECT_EQ(document.childPos, expected.child) << step;
    EXPECT_EQ(document.nodeKind, expected.kind) << step;
}

// The elements are numbered R 1, A 2, MAIN 3, B 4 and MAIN 5. Each search starts behind the child
// selected last, so repeating the same call walks through the matches without wrapping round.
TEST(Navigation, SeekChildVisitsMatchingChildrenInTurn)
{
    XmlDocument document = Parse(u"<R><A/><MAIN>x</MAIN><B/><MAIN>y</MAIN></R>");
    document.Rewind();
    // Nothing is current after Rewind, so SeekChild first makes the root current. That is why the
    // position below has current 1 although SeekSibling was not called.
    ASSERT_TRUE(document.SeekChild(u"MAIN"));
    ExpectPosition(document, {0, 1, 3, NODE_ELEMENT}, "first MAIN");
    EXPECT_EQ(document.ChildText(), u"x");
    ASSERT_TRUE(document.SeekChild(u"MAIN"));
    ExpectPosition(document, {0, 1, 5, NODE_ELEMENT}, "second MAIN");
    EXPECT_EQ(document.ChildText(), u"y");
    // A failed search must not move anything; the caller can go on reading the child it had.
    EXPECT_FALSE(document.SeekChild(u"MAIN"));
    ExpectPosition(document, {0, 1, 5, NODE_ELEMENT}, "after the failed search");
    EXPECT_FALSE(document.SeekChild(u"C"));
}

// The same rule when the match is also the last child, so that the second search has no sibling
// left to look at.
TEST(Navigation, SingleMatchThenFailureKeepsTheChild)
{
    XmlDocument document = Parse(u"<R><A/><MAIN>x</MAIN></R>");
    document.Rewind();
    ASSERT_TRUE(document.SeekChild(u"MAIN"));
    EXPECT_EQ(document.childPos, 3);
    EXPECT_EQ(document.ChildText(), u"x");
    EXPECT_FALSE(document.SeekChild(u"MAIN"));
    EXPECT_EQ(document.childPos, 3);
}

// The elements are numbered R 1, S 2, T 3, S 4, T 5 and U 6. Descend turns the selected child into
// the current element and the old current element into the parent.
TEST(Navigation, DescendAndSeekSibling)
{
    XmlDocument document = Parse(u"<R><S><T>1</T></S><S><T>2</T><U>3</U></S></R>");
    document.Rewind();
    document.Descend();
    ExpectPosition(document, {0, 0, 0, 0}, "Descend after Rewind does nothing");

    ASSERT_TRUE(document.SeekSibling());
    ExpectPosition(document, {0, 1, 0, NODE_ELEMENT}, "root");
    // The root has no sibling. The failed call leaves it current, which the SeekChild after it
    // depends on.
    EXPECT_FALSE(document.SeekSibling());
    ASSERT_TRUE(document.SeekChild(u"S"));
    document.Descend();
    ExpectPosition(document, {1, 2, 0, NODE_ELEMENT}, "first S");
    // Moving to a sibling keeps the parent and clears the child, so the next SeekChild begins at
    // the first child of the new element.
    ASSERT_TRUE(document.SeekSibling(u"S"));
    ExpectPosition(document, {1, 4, 0, NODE_ELEMENT}, "second S");
    ASSERT_TRUE(document.SeekChild(u"U"));
    EXPECT_EQ(document.ChildText(), u"3");
    document.Descend();
    ExpectPosition(document, {4, 6, 0, NODE_ELEMENT}, "U");
    // With no child selected, U still becomes the parent but nothing is current, and the kind
    // falls to 0. From that state a further Descend changes nothing.
    document.Descend();
    ExpectPosition(document, {6, 0, 0, 0}, "Descend without a selected child");
    document.Descend();
    ExpectPosition(document, {6, 0, 0, 0}, "no current element");
}

TEST(Navigation, NamesAreReadAsReadNameReadsThem)
{
    XmlDocument document = Parse(u"<R><a=b/><Item x='1'/></R>");
    document.Rewind();
    EXPECT_TRUE(document.SeekChild(u"a")); // the start tag's name is "a=b", ReadName stops at "="
    document.Rewind();
    // A wanted name may run on past the blank: "Item x" finds <Item x='1'/>.
    EXPECT_TRUE(document.SeekChild(u"Item x"));
    // Item is the last child and was just selected. Without this Rewind the next search would
    // start behind it and fail whatever the letter case.
    document.Rewind();
    EXPECT_FALSE(document.SeekChild(u"item"));

    XmlDocument folded = Parse(u"<R><Item/></R>", DOC_IGNORE_CASE);
    folded.Rewind();
    EXPECT_TRUE(folded.SeekChild(u"ITEM"));
}

TEST(Navigation, NothingToFindWithoutElements)
{
    XmlDocument document = Parse(u"");
    EXPECT_FALSE(document.SeekSibling());
    EXPECT_FALSE(document.SeekChild());
    ExpectPosition(document, {0, 0, 0, 0}, "empty document");
}

TEST(Navigation, ElementText)
{
    struct Case {
        const char *text;
        const char *expected;
    };
    // Entities are decoded, while comments, processing instructions and the ill-formed <1> drop
    // out and the text around them is joined. CDATA is taken literally. Blanks beside a CDATA
    // section vanish in " <![CDATA[a]]> ", yet the blanks in " a " stay because they belong to one
    // run of text. An element that has only a child, or is not ended, gives an empty string.
    const Case cases[] = {
        {"<X>a &amp; b</X>", "a & b"},
        {"<X>a<!-- c -->b</X>", "ab"},
        {"<X><![CDATA[<b>]]></X>", "<b>"},
        {"<X> <![CDATA[a]]> </X>", "a"},
        {"<X> a </X>", " a "},
        {"<X>a<?pi?>&lt;<1>b</X>", "a<b"},
        {"<X>a<![C]]>b</X>", "ab"},
        {"<X/>", ""},
        {"<X><Y/></X>", ""},
        {"<X></X>", ""},
        {"<X>unended", ""},
    };
    for (const Case &c : cases) {
        XmlDocument document = Parse(Latin1ToUtf16(c.text));
        EXPECT_EQ(Narrow(document.TextAt(1)), c.expected) << c.text;
    }
    XmlDocument document = Parse(u"<X>a</X>");
    // The document has records 0 and 1, so -1 and 2 are the nearest numbers outside the index on
    // either side.
    EXPECT_EQ(document.TextAt(-1), u"");
    EXPECT_EQ(document.TextAt(2), u"");
}

// One search in one tag. The fields token and quoted count only when found is true.
struct AttributeCase {
    const char *tag;
    int nameAt; // offset of the tag's own name
    const char16_t *wanted;
    bool found;
    const char *token;
    bool quoted;
};

TEST(FindAttribute, ValuesAndBareNames)
{
    // A bare name gives itself as the token, and the tag's own name is passed over: in "<a a='1'>"
    // the search for a gives "1". Names are compared exactly under flags 0, so ENCODING is not
    // found. The cut-off tags pin what is left when the text ends early: "<a b=" gives "=" and "<a
    // b='x" gives "x".
    const AttributeCase cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 2, u"encoding", true, "UTF-8", true},
        {"<?xml version='1.0' encoding = 'latin1' ?>", 2, u"ENCODING", false, "", false},
        {"<meta http-equiv=Content-Type>", 1, u"http-equiv", true, "Content-Type", false},
        {"<meta content=\"text/html; charset=utf-8\">", 1, u"content", true, "text/html; charset=utf-8", true},
        {"<input checked>", 1, u"checked", true, "checked", false},
        {"<input checked disabled>", 1, u"checked", true, "checked", false},
        {"<input  checked/>", 1, u"checked", true, "checked", false},
        {"<a b='1'>", 1, u"c", false, "", false},
        {"<a b=>", 1, u"b", true, ">", false},
        {"<a b=", 1, u"b", true, "=", false},
        {"<a b", 1, u"b", true, "b", false},
        {"<a b='x", 1, u"b", true, "x", true},
        {"<a b 'q'>", 1, u"b", true, "b", true},
        {"<a a='1'>", 1, u"a", true, "1", true},
    };
    for (const AttributeCase &c : cases) {
        const std::u16string text = Latin1ToUtf16(c.tag);
        TextScanner scanner(text.c_str(), c.nameAt, 0);
        EXPECT_EQ(FindAttribute(scanner, c.wanted), c.found) << c.tag;
        if (!c.found)
            continue;
        EXPECT_EQ(Narrow(TokenText(scanner)), c.token) << c.tag;
        EXPECT_EQ((scanner.scanFlags & TOKEN_QUOTED) != 0, c.quoted) << c.tag;
    }
}

// For a bare name the scanner must be put back on the name after looking ahead for "=". The
// offsets here are: tag name 1 to 5, blanks 6 and 7, checked 8 to 14, blank 15.
TEST(FindAttribute, MatchedNameRecordsWhereItWasFound)
{
    const std::u16string text = u"<input  checked >";
    TextScanner scanner(text.c_str(), 1, 0);
    ASSERT_TRUE(FindAttribute(scanner, u"checked"));
    // matchFrom is where the blanks before the name begin and matchSkip is their number, so 6 + 2
    // gives tokenStart 8. tokenEnd is the last unit of the name, not the one after it.
    EXPECT_EQ(scanner.matchFrom, 6);
    EXPECT_EQ(scanner.matchSkip, 2);
    EXPECT_EQ(scanner.tokenStart, 8);
    EXPECT_EQ(scanner.tokenEnd, 14);
    EXPECT_EQ(scanner.next, 15);

    const std::u16string other = u"<a b='1' >x";
    TextScanner failing(other.c_str(), 1, 0);
    EXPECT_FALSE(FindAttribute(failing, u"c"));
    // The ">" itself is at 9; its origin includes the blank at 8. Reading on from here meets ">"
    // again, so a failed search does not run out of the tag.
    EXPECT_EQ(failing.next, 8); // back at the origin of the ">" token
}

} // namespace
