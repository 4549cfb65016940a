// The markup scanner: node kinds, extents, flags and messages, and the name primitives.
#include <gtest/gtest.h>

#include "text_scanner.h"
#include "test_text.h"

namespace {

// Scans short texts and compares what the scanner returns with tables of expected nodes.
// DescribeNodes calls NextNode until the end of the text, joins the nodes into one string, and
// checks on the way that they cover the text without gaps. The last two tests skip NextNode and
// use ReadName and NameMatches directly; NameMatches works on the token that ReadName left in the
// scanner, so the read has to come first.
std::string KindName(int kind)
{
    switch (kind) {
    case NODE_ERROR: return "ERROR";
    case NODE_END_TAG: return "END";
    case NODE_ELEMENT: return "ELEM";
    case NODE_TEXT: return "TEXT";
    case NODE_BLANK: return "BLANK";
    case NODE_CDATA: return "CDATA";
    case NODE_PI: return "PI";
    case NODE_COMMENT: return "COMMENT";
    case NODE_DECLARATION: return "DECL";
    default: return "?";
    }
}

// Scans the whole text and describes every node as "KIND start+length",
// with "/" for EMPTY_ELEMENT and the name, end-tag token or message in quotes.
std::string DescribeNodes(const std::string &ascii, int flags = 0)
{
    // Each byte becomes one unit, so offsets in the tables can be counted in the literal.
    const std::u16string text = Latin1ToUtf16(ascii);
    TextScanner scanner(text.c_str(), 0, flags);
    NodeToken token;
    std::string out;
    // The bound turns a scanner that stops advancing into a failure instead of an endless loop. It
    // leaves room for 99 nodes and the end of the text.
    for (int guard = 0; guard < 100; ++guard) {
        const int before = scanner.next;
        const int kind = NextNode(scanner, token);
        // The end is a node of length 0 that does not move the scanner.
        if (kind == NODE_END_OF_TEXT) {
            EXPECT_EQ(token.length, 0);
            EXPECT_EQ(scanner.next, before);
            return out;
        }
        // With the next check this makes the nodes tile the text: <a>x</a > gives 0+3, 3+1 and
        // 4+5, each starting where the last one ended.
        EXPECT_EQ(token.start, before);
        EXPECT_EQ(scanner.next, token.start + token.length) << "nodes must not overlap or leave gaps";
        if (!out.empty())
            out += " | ";
        out += KindName(kind) + " " + std::to_string(token.start) + "+" + std::to_string(token.length);
        if (token.tokenFlags & EMPTY_ELEMENT)
            out += " /";
        // For an error node, token.name holds the message instead of a name.
        if (kind == NODE_ELEMENT || kind == NODE_PI || kind == NODE_ERROR)
            out += " '" + Narrow(token.name) + "'";
        // The name of an end tag is read from the scanner's current token, so it must be taken
        // before the next NextNode call.
        if (kind == NODE_END_TAG)
            out += " '" + Narrow(TokenText(scanner)) + "'";
    }
    ADD_FAILURE() << "scanner did not reach the end of " << ascii;
    return out;
}

struct NodeCase {
    const char *text;
    const char *nodes;
};

TEST(TextScanner, NodeKindsAndExtents)
{
    // A ">" inside text ends the node and belongs to it, so "a > b" splits into 0+3 and 3+2, yet a
    // leading ">" does not split ">x". Quoted values hide ">", and a CDATA section ends only at
    // "]]>". The name in <?xml?> takes in the question mark.
    const NodeCase cases[] = {
        {"<a>x</a >", "ELEM 0+3 'a' | TEXT 3+1 | END 4+5 'a'"},
        {"<a:b-c d='1'>", "ELEM 0+13 'a:b-c'"},
        {"<\xc3>", "ELEM 0+3 '\\u00c3'"},
        {"  <a/>", "BLANK 0+2 | ELEM 2+4 / 'a'"},
        {" \t\r\n", "BLANK 0+4"},
        {" x <a/>", "TEXT 0+3 | ELEM 3+4 / 'a'"},
        {"a > b", "TEXT 0+3 | TEXT 3+2"},
        {">x", "TEXT 0+2"},
        {"<b a='x>y'>", "ELEM 0+11 'b'"},
        {"<b a= \"x>y\">", "ELEM 0+12 'b'"},
        {"<!-- a -- b -->t", "COMMENT 0+15 | TEXT 15+1"},
        {"<!-->", "COMMENT 0+5"},
        {"<![CDATA[<x>]]>", "CDATA 0+15"},
        {"<![C]]>", "CDATA 0+7"},
        {"<![CDATA[a]>b]]>", "CDATA 0+16"},
        {"<?xml version='1.0'?>", "PI 0+21 'xml'"},
        {"<?xml?>", "PI 0+7 'xml?'"},
        {"<?pi a>b?>", "PI 0+10 'pi'"},
        {"<!DOCTYPE r [<!ELEMENT r ANY><!-- c -->]>", "DECL 0+41"},
        {"<!DOCTYPE r>x", "DECL 0+12 | TEXT 12+1"},
        {"<!ENTITY a 'x>y'>", "DECL 0+17"},
        {"<!ATTLIST a>", "DECL 0+12"},
        {"<!NOTATION a>", "DECL 0+13"},
    };
    for (const NodeCase &c : cases)
        EXPECT_EQ(DescribeNodes(c.text), c.nodes) << c.text;
}

TEST(TextScanner, EmptyElementFlag)
{
    // The slash counts only directly before ">" and after the name, a blank or a closing quote.
    // After an unquoted value (b=x/) or a bare attribute name (b/) the flag stays off, as it does
    // when a blank separates "/" from ">".
    const NodeCase cases[] = {
        {"<a/>", "ELEM 0+4 / 'a'"},          {"<a />", "ELEM 0+5 / 'a'"},          {"<a b='x'/>", "ELEM 0+10 / 'a'"},
        {"<a b=\"x\"/>", "ELEM 0+10 / 'a'"}, {"<a\tb='1'\n/>", "ELEM 0+11 / 'a'"}, {"<a b= 'x/>'/>", "ELEM 0+13 / 'a'"},
        {"<a b=x/>", "ELEM 0+8 'a'"},        {"<a b/>", "ELEM 0+6 'a'"},           {"<a / >", "ELEM 0+6 'a'"},
        {"<a b='x/'>", "ELEM 0+10 'a'"},
    };
    for (const NodeCase &c : cases)
        EXPECT_EQ(DescribeNodes(c.text), c.nodes) << c.text;
}

TEST(TextScanner, ErrorMessages)
{
    // A bad tag extends through its ">", ignoring a quoted one, or stops before the next "<" so
    // that scanning resumes there: <1<a/> gives an error of 2 units and then the element a. An
    // unterminated construct takes the rest of the text.
    const NodeCase cases[] = {
        {"<1x>", "ERROR 0+4 'Incorrect tag name character at offset 0'"},
        {"ab<=c>d", "TEXT 0+2 | ERROR 2+4 'Incorrect tag name character at offset 2' | TEXT 6+1"},
        {"<1<a/>", "ERROR 0+2 'Incorrect tag name character at offset 0' | ELEM 2+4 / 'a'"},
        {"<1 a='>'>", "ERROR 0+9 'Incorrect tag name character at offset 0'"},
        {"<!x>", "ERROR 0+4 'Incorrect ! tag at offset 0'"},
        {"<!-x>", "ERROR 0+5 'Incorrect comment tag at offset 0'"},
        {"<![x>", "ERROR 0+5 'Incorrect tag at offset 0'"},
        {"<a", "ERROR 0+2 'Element tag at offset 0 unterminated'"},
        {"<a b='>", "ERROR 0+7 'Element tag at offset 0 unterminated'"},
        {"x<", "TEXT 0+1 | ERROR 1+1 'tag at offset 1 unterminated'"},
        {"<1", "ERROR 0+2 'tag at offset 0 unterminated'"},
        {"</a", "ERROR 0+3 'Element end tag at offset 0 unterminated'"},
        {"<![CDATA[x]]", "ERROR 0+12 'CDATA Section at offset 0 unterminated'"},
        {"<?pi x?", "ERROR 0+7 'Processing instruction at offset 0 unterminated'"},
        {"<!-- x --", "ERROR 0+9 'Comment at offset 0 unterminated'"},
        {"<!DOCTYPE x", "ERROR 0+11 'Doctype at offset 0 unterminated'"},
        {"<!ELEMENT x", "ERROR 0+11 'Doctype at offset 0 unterminated'"},
        {"<!DOCTYPE r [<!-- c -->", "ERROR 0+23 'Doctype at offset 0 unterminated'"},
        // Inside a document type, "<![" and "<!D" are bad "!" tags; the offset is the last ">" seen.
        {"<!DOCTYPE r [<!ELEMENT r ANY><![x<y/>", "ERROR 0+33 'Incorrect ! tag at offset 28' | ELEM 33+4 / 'y'"},
        {"<!DOCTYPE r [<!D x<y/>", "ERROR 0+18 'Incorrect ! tag at offset 0' | ELEM 18+4 / 'y'"},
    };
    for (const NodeCase &c : cases)
        EXPECT_EQ(DescribeNodes(c.text), c.nodes) << c.text;
}

TEST(TextScanner, ReadNameTakesOneTokenAfterBlanks)
{
    struct Case {
        const char *text;
        bool read;
        // tokenEnd is inclusive. A failed read leaves it one below tokenStart, as in 2, 1 for two
        // blanks.
        int tokenStart, tokenEnd;
    };
    // A separator such as "=" or a backslash is a token of one unit by itself, while "/" and ";"
    // end the name before them.
    const Case cases[] = {
        {"  =x", true, 2, 2},    {"abc def", true, 0, 2}, {"a;b", true, 0, 0}, {"\\x", true, 0, 0},
        {"\t\na/b", true, 2, 2}, {"  ", false, 2, 1},     {"", false, 0, -1},  {"\xe9t\xe9 x", true, 0, 2},
    };
    for (const Case &c : cases) {
        const std::u16string text = Latin1ToUtf16(c.text);
        TextScanner scanner(text.c_str(), 0, 0);
        EXPECT_EQ(ReadName(scanner), c.read) << c.text;
        EXPECT_EQ(scanner.tokenStart, c.tokenStart) << c.text;
        EXPECT_EQ(scanner.tokenEnd, c.tokenEnd) << c.text;
        // Holds for failed reads too: the blanks are consumed and next stays at the end of the
        // text.
        EXPECT_EQ(scanner.next, c.tokenEnd + 1) << c.text;
    }
    const std::u16string text = u"  ";
    TextScanner scanner(text.c_str(), 0, 0);
    ReadName(scanner);
    // The empty token left by a failed read must give an empty string, although its tokenEnd lies
    // before its start.
    EXPECT_EQ(TokenText(scanner), u"");
}

TEST(TextScanner, NameMatchesAllowsSuffixAfterSeparator)
{
    struct Case {
        const char16_t *name;
        int flags;
        bool matches;
    };
    // The suffix is allowed on the name passed in, not on the token. MAIN/x matches the token MAIN
    // because "/" follows the equal part; MAINS and MAIN-x go on with a unit that is no separator,
    // and MAI is too short.
    const Case cases[] = {
        {u"MAIN", 0, true},
        {u"MAIN/x", 0, true},
        {u"MAIN x", 0, true},
        {u"MAIN=1", 0, true},
        {u"MAIN[2]", 0, true},
        {u"MAIN]", 0, true},
        {u"MAINS", 0, false},
        {u"MAIN-x", 0, false},
        {u"MAI", 0, false},
        {u"main", 0, false},
        {u"", 0, false},
        {u"main", DOC_IGNORE_CASE, true},
        {u"mAiN/x", DOC_IGNORE_CASE, true},
        {u"MAIM", DOC_IGNORE_CASE, false},
    };
    const std::u16string text = u"<MAIN>";
    for (const Case &c : cases) {
        // Starts at 1 to pass the "<", so that the token read is MAIN.
        TextScanner scanner(text.c_str(), 1, c.flags);
        ASSERT_TRUE(ReadName(scanner));
        EXPECT_EQ(NameMatches(scanner, c.name), c.matches) << Narrow(c.name);
    }
    // Case folding covers ASCII letters only: "@" and "`" are not a case pair.
    const std::u16string odd = u"@";
    // "@" is 0x40 and "`" is 0x60, the same distance of 0x20 as between "A" and "a". Folding that
    // merely set this bit would wrongly match them.
    TextScanner scanner(odd.c_str(), 0, DOC_IGNORE_CASE);
    ASSERT_TRUE(ReadName(scanner));
    EXPECT_FALSE(NameMatches(scanner, u"`"));
}

} // namespace
