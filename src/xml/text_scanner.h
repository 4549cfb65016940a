// Markup scanner: a cursor over NUL-terminated UTF-16 document text that reads
// name tokens and whole markup nodes. All offsets count 16-bit units from 0.
#pragma once

#include <string>
#include <string_view>

#include "doc_flags.h"
#include "parse_problem.h"

// Scanner flag set by FindAttribute when the token it found was quoted.
constexpr int TOKEN_QUOTED = 0x8000;
// Token flag of a start tag that ends with "/>".
constexpr int EMPTY_ELEMENT = 0x10000;

// Node kinds returned by NextNode.
constexpr int NODE_END_OF_TEXT = -2;
constexpr int NODE_ERROR = -1;
constexpr int NODE_END_TAG = 0;
constexpr int NODE_ELEMENT = 1;
constexpr int NODE_TEXT = 2;
constexpr int NODE_BLANK = 4;
constexpr int NODE_CDATA = 8;
constexpr int NODE_PI = 16;
constexpr int NODE_COMMENT = 32;
constexpr int NODE_DECLARATION = 64;

// Cursor of one scan; lives on its user's stack and does not own the text.
struct TextScanner {
    int tokenStart = 0;             // first unit of the current token
    int tokenEnd = -1;              // last unit of the current token; < tokenStart when empty
    int next = 0;                   // where the next read starts
    const char16_t *text = nullptr; // NUL-terminated text being scanned
    int scanFlags = 0;              // DOC_IGNORE_CASE, TOKEN_QUOTED
    int matchFrom = 0;              // FindAttribute: where the scan for the matched name began
    int matchSkip = 0;              // FindAttribute: blanks passed before the matched name
    // Units that NextNode may read in blocks: the text's length plus its NUL.
    // 0 when unknown; NextNode then reads unit by unit and stops at the NUL.
    int readableUnits = 0;

    TextScanner() = default;
    TextScanner(const char16_t *scanText, int startAt, int flags) : next(startAt), text(scanText), scanFlags(flags) {}
};

// One markup node as read by NextNode.
struct NodeToken {
    int kind = NODE_END_OF_TEXT; // NODE_* kind
    int start = 0;               // offset of the node's first unit
    int length = 0;              // units in the node
    int tokenFlags = 0;          // EMPTY_ELEMENT
    std::u16string name;         // tag name, PI target or error message
    ParseProblem problem;        // what made a NODE_ERROR, as status and offset
};

// True for the blanks of markup: space, tab, line feed, carriage return.
inline bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Skips blanks from next and takes one name token; false at the end of the text.
bool ReadName(TextScanner &scanner);
// Whether the current token is name, which may go on with one of " =/[]".
bool NameMatches(const TextScanner &scanner, std::u16string_view name);
// Whether a name that goes on with c after a token's end still matches that token.
inline bool NameGoesOnWith(char16_t c)
{
    return c == 0 || c == u' ' || c == u'=' || c == u'/' || c == u'[' || c == u']';
}
// The unit as names compare: ASCII capitals as small letters when case is ignored.
inline char16_t CompareUnit(char16_t c, bool ignoreCase)
{
    return ignoreCase && c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}
// The current token's characters (empty when the token is empty).
std::u16string TokenText(const TextScanner &scanner);
// Reads the node at next into token, moves next past it and returns its kind.
int NextNode(TextScanner &scanner, NodeToken &token);
// NextNode for the index builder: passes over text and blanks, which the index
// does not record, and leaves a start tag's name as the scanner's token, as an
// end tag's, instead of copying it into the token's name; an error is told by
// the token's problem alone, without its sentence in the name.
int NextNodeForIndex(TextScanner &scanner, NodeToken &token);
