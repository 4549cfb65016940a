// The element index: tree building, repair of malformed markup, the first-problem
// messages, the result of BuildIndex, and storage across segments.
#include <gtest/gtest.h>

#include "xml_document.h"
#include "test_text.h"

namespace {

// Every record as "index:start+length/startTag/endTag Llevel parent,first,next,prev"
// followed by U (unended), I (ill-formed) and H (document has errors).
std::string DescribeIndex(const XmlDocument &document)
{
    std::string out;
    for (int i = 0; i < document.elementCount; ++i) {
        const ElementEntry &e = document.ElementAt(i);
        // The separator goes in front of every record but the first, so an index holding only
        // record 0 has no " | " at all.
        if (i > 0)
            out += " | ";
        out += std::to_string(i) + ":" + std::to_string(e.start) + "+" + std::to_string(e.length) + "/" +
               std::to_string(e.startTagLength) + "/" + std::to_string(e.endTagLength) + " L" +
               std::to_string(e.level) + " " + std::to_string(e.parent) + "," + std::to_string(e.firstChild) + "," +
               std::to_string(e.nextSibling) + "," + std::to_string(e.prevSibling);
        // The marks are appended in the fixed order U, I, H. A document record with both later
        // marks therefore reads " I H", as in the row for "<1>".
        if (e.flags & ELEM_UNENDED)
            out += " U";
        if (e.flags & ELEM_ILL_FORMED)
            out += " I";
        if (e.flags & DOC_HAS_ERRORS)
            out += " H";
    }
    return out;
}

// One row of the table: the text to build, the value BuildIndex must return, the exact statusText
// and the exact DescribeIndex output. A change to the format of DescribeIndex means rewriting the
// records of each row.
struct TreeCase {
    const char *text;
    bool result;
    const char *status;
    const char *records;
};

// Builds each text in a fresh document and compares the result, the message and every record, so a
// repair that gives the right message but links a wrong neighbour still fails.
TEST(XmlDocument, BuildsAndRepairsTheTree)
{
    // Record 0 stands for the whole document and element records follow in order of their start
    // tags. In the second row the root is 0+35, while record 0 has length 36 because it also
    // covers the newline. The next link of a last sibling is 0, but the prev link of a first
    // sibling leads to the last one: x is "1,0,3,3" and y is "1,0,0,2". An only child is its own
    // prev. A repair changes links but not the level, so in "<a><b>" element b ends under parent 0
    // and still says L1.
    const TreeCase cases[] = {
        {"", false, "Empty document", "0:0+0/0/0 L0 0,0,0,0"},
        {"<r a='1'><!-- c --><x>t</x><y/></r>\n", true, "",
         "0:0+36/0/0 L0 0,1,0,0 | 1:0+35/9/4 L0 0,2,0,1 | 2:19+8/3/4 L1 1,0,3,3 | 3:27+4/4/0 L1 1,0,0,2"},
        {"<?xml version='1.0'?><a/>x", true, "", "0:0+26/0/0 L0 0,1,0,0 | 1:21+4/4/0 L0 0,0,0,1"},
        {"<a/><b/>", false, "Root element has sibling",
         "0:0+8/0/0 L0 0,1,0,0 | 1:0+4/4/0 L0 0,0,2,2 | 2:4+4/4/0 L0 0,0,0,1"},
        {"<a><b></a>", false, "End tag 'a' at offset 8 does not match start tag 'b' at offset 3",
         "0:0+10/0/0 L0 0,1,0,0 H | 1:0+10/3/4 L0 0,2,0,1 | 2:3+3/3/0 L1 1,0,0,2 U"},
        {"<a></b></a>", false, "No start tag for end tag 'b' at offset 3",
         "0:0+11/0/0 L0 0,1,0,0 H | 1:0+11/3/4 L0 0,0,0,1 I"},
        {"<a>", false, "Element 'a' at offset 0 not ended", "0:0+3/0/0 L0 0,1,0,0 H | 1:0+3/3/0 L0 0,0,0,1 U"},
        // b is unended first, then a, whose child b moves up beside it.
        {"<a><b>", false, "Root element has sibling",
         "0:0+6/0/0 L0 0,1,0,0 H | 1:0+3/3/0 L0 0,0,2,2 U | 2:3+3/3/0 L1 0,0,0,1 U"},
        {"<1>", false, "No root element", "0:0+3/0/0 L0 0,0,0,0 I H"},
        {"</a>", false, "No root element", "0:0+4/0/0 L0 0,0,0,0 I H"},
        {"<1><a/>", false, "Incorrect tag name character at offset 0",
         "0:0+7/0/0 L0 0,1,0,0 I H | 1:3+4/4/0 L0 0,0,0,1"},
        // The children of an unended element follow it, in order, under its parent.
        {"<r><a><x/><y/></r>", false, "End tag 'r' at offset 16 does not match start tag 'a' at offset 3",
         "0:0+18/0/0 L0 0,1,0,0 H | 1:0+18/3/4 L0 0,2,0,1 | 2:3+3/3/0 L1 1,0,3,4 U | "
         "3:6+4/4/0 L2 1,0,4,2 | 4:10+4/4/0 L2 1,0,0,3"},
        // The ill-formed mark moves from an unended element to its parent.
        {"<a><b><1></a>", false, "Incorrect tag name character at offset 6",
         "0:0+13/0/0 L0 0,1,0,0 H | 1:0+13/3/4 L0 0,2,0,1 I | 2:3+3/3/0 L1 1,0,0,2 U"},
        {"<a><b></b>", false, "Root element has sibling",
         "0:0+10/0/0 L0 0,1,0,0 H | 1:0+3/3/0 L0 0,0,2,2 U | 2:3+7/3/4 L1 0,0,0,1"},
        {"<a b='x'>t</a b>", true, "", "0:0+16/0/0 L0 0,1,0,0 | 1:0+16/9/6 L0 0,0,0,1"},
    };
    for (const TreeCase &c : cases) {
        XmlDocument document;
        document.statusText.clear(); // as DecodeFile leaves it for a file without a report
        document.docText = Latin1ToUtf16(c.text);
        EXPECT_EQ(document.BuildIndex(), c.result) << c.text;
        // The status is empty exactly in the rows whose result is true, since the load report was
        // cleared beforehand and only a problem adds text.
        EXPECT_EQ(Narrow(document.statusText), c.status) << c.text;
        EXPECT_EQ(DescribeIndex(document), c.records) << c.text;
        // BuildIndex must leave the navigation with nothing selected, which is zero in all four
        // fields.
        EXPECT_EQ(document.currentPos + document.parentPos + document.childPos + document.nodeKind, 0) << c.text;
    }
}

// A document is usable before any build: it already has record 0, a message and room for eight
// records, and a search simply finds nothing.
TEST(XmlDocument, StartsEmpty)
{
    XmlDocument document;
    EXPECT_EQ(Narrow(document.statusText), "Empty document");
    EXPECT_EQ(document.elementCount, 1);
    EXPECT_EQ(document.Capacity(), 8);
    EXPECT_EQ(document.docFlags, 0);
    EXPECT_FALSE(document.SeekChild());

    // Whatever statusText holds when BuildIndex starts is taken as the load report.
    document.docText = u"<a/>";
    // Text in statusText does not make the build fail; the result depends on the markup alone.
    EXPECT_TRUE(document.BuildIndex());
    EXPECT_EQ(Narrow(document.statusText), "Empty document");
}

// A move carries the whole index to the target, and the source can be filled and built again as if
// new.
TEST(XmlDocument, MovedFromDocumentStaysUsable)
{
    XmlDocument source;
    source.docText = u"<a><b/></a>";
    ASSERT_TRUE(source.BuildIndex());
    XmlDocument target = std::move(source);
    // Three records are the document, a and b. The parent link of b shows that the contents came
    // along with the count.
    EXPECT_EQ(target.elementCount, 3);
    EXPECT_EQ(target.ElementAt(2).parent, 1);

    EXPECT_FALSE(source.SeekChild()); // a moved-from document has no elements
    EXPECT_EQ(source.TextAt(1), u"");
    source.docText = u"<c>x</c>";
    // A moved-from string holds an unspecified value, so it is cleared to give BuildIndex a known
    // load report.
    source.statusText.clear();
    EXPECT_TRUE(source.BuildIndex());
    EXPECT_EQ(source.TextAt(1), u"x");
}

// A problem message is added behind the load report, and a build without problems leaves the
// report exactly as it was.
TEST(XmlDocument, LoadReportPrecedesTheFirstProblem)
{
    XmlDocument document;
    document.statusText = u"UTF-8 length 3 ";
    document.docText = u"abc";
    EXPECT_FALSE(document.BuildIndex());
    // Two blanks stand before the message: one ends the report "UTF-8 length 3 " and the other is
    // put in by BuildIndex as a separator.
    EXPECT_EQ(Narrow(document.statusText), "UTF-8 length 3  No root element");

    // The report is set again because the first build added its message to statusText, which would
    // otherwise count as part of the next report.
    document.statusText = u"UTF-8 length 4 ";
    document.docText = u"<a/>";
    EXPECT_TRUE(document.BuildIndex());
    EXPECT_EQ(Narrow(document.statusText), "UTF-8 length 4 ");
}

// The same text is built twice with only docFlags changed, which shows that the flags are read at
// each build and not fixed when the document is created.
TEST(XmlDocument, IgnoreCaseFlagAppliesToEndTags)
{
    XmlDocument document;
    document.docText = u"<Root></ROOT>";
    EXPECT_FALSE(document.BuildIndex());
    document.statusText.clear();
    document.docFlags = DOC_IGNORE_CASE;
    EXPECT_TRUE(document.BuildIndex());
    // The length 7 is that of "</ROOT>", so the end tag was paired with <Root> and not treated as
    // a stray.
    EXPECT_EQ(document.ElementAt(1).endTagLength, 7);
}

TEST(XmlDocument, ManyElementsSpreadOverSegments)
{
    // Enough elements that the records cannot stay in the initial storage for eight and have to
    // grow repeatedly.
    constexpr int children = 140000;
    std::u16string text = u"<r>";
    for (int i = 0; i < children; ++i)
        text += u"<e/>";
    text += u"</r>";
    XmlDocument document;
    document.statusText.clear();
    document.docText = text;
    ASSERT_TRUE(document.BuildIndex());
    // The two extra records are record 0 for the document and record 1 for <r>.
    ASSERT_EQ(document.elementCount, children + 2);
    EXPECT_GE(document.Capacity(), document.elementCount);
    // Element k is the child at offset 3 + 4 (k - 2); records copied between segments keep their values.
    for (int k = 2; k < document.elementCount; ++k) {
        const ElementEntry &e = document.ElementAt(k);
        ASSERT_EQ(e.start, 3 + 4 * (k - 2)) << k;
        ASSERT_EQ(e.parent, 1) << k;
        // The last child has no next sibling, and the first child, k = 2, points back to the last
        // one, so both ends of the chain are checked here as well as its middle.
        ASSERT_EQ(e.nextSibling, k + 1 < document.elementCount ? k + 1 : 0) << k;
        ASSERT_EQ(e.prevSibling, k == 2 ? document.elementCount - 1 : k - 1) << k;
    }
    EXPECT_EQ(document.ElementAt(1).length, static_cast<int>(text.size()));

    // A second, smaller document reuses the storage.
    const int capacity = document.Capacity();
    document.docText = u"<a><b/></a>";
    EXPECT_TRUE(document.BuildIndex());
    EXPECT_EQ(document.elementCount, 3);
    // Storage grown for a large document is kept when a smaller one follows.
    EXPECT_EQ(document.Capacity(), capacity);
    // Comparing whole records catches values left from the large build. Record 2 had next sibling
    // 3 there and must now have 0.
    EXPECT_EQ(DescribeIndex(document), "0:0+11/0/0 L0 0,1,0,0 | 1:0+11/3/4 L0 0,2,0,1 | 2:3+4/4/0 L1 1,0,0,2");
}

// Lengths and level are kept whole, past the 22, 10 and 16 bits a packed record would hold.
TEST(XmlDocument, KeepsFullWidthLengthsAndLevel)
{
    // Both counts lie just past a limit: 4200000 is above 2^22 = 4194304 and 1100 is above 2^10 =
    // 1024. A cut value would come out far too small.
    const int startTagBlanks = 4200000, endTagBlanks = 1100;
    XmlDocument wide;
    wide.docText = u"<a" + std::u16string(startTagBlanks, u' ') + u">x</a" + std::u16string(endTagBlanks, u' ') + u">";
    ASSERT_TRUE(wide.BuildIndex());
    // The 3 counts "<", "a" and ">", and the 4 below counts "</a" and ">".
    EXPECT_EQ(wide.ElementAt(1).startTagLength, startTagBlanks + 3);
    EXPECT_EQ(wide.ElementAt(1).endTagLength, endTagBlanks + 4);
    EXPECT_EQ(wide.ElementAt(1).length, static_cast<int>(wide.docText.size()));
    EXPECT_EQ(wide.TextAt(1), u"x");

    // 70000 is above 2^16 = 65536, so the deepest level, 69999, does not fit in 16 bits.
    constexpr int depth = 70000;
    XmlDocument deep;
    for (int i = 0; i < depth; ++i)
        deep.docText += u"<e>";
    for (int i = 0; i < depth; ++i)
        deep.docText += u"</e>";
    ASSERT_TRUE(deep.BuildIndex());
    // In a plain nest, element k has level k - 1 and parent k - 1, because elements are numbered
    // by their start tags and the root has level 0.
    EXPECT_EQ(deep.ElementAt(depth).level, depth - 1);
    EXPECT_EQ(deep.ElementAt(depth).parent, depth - 1);
    EXPECT_EQ(deep.ElementAt(1).length, static_cast<int>(deep.docText.size()));
}

} // namespace
