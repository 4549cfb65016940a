// NextNode: reads one markup node in a single pass. Text, blanks, start and
// end tags, comments, CDATA sections and processing instructions each have a
// tight loop of their own that stops only where something can change; document
// type declarations, the other declarations and malformed markup go through
// the general per-unit state machine, which also reads the nodes nested inside
// a document type.
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "char_classes.h"
#include "text_scanner.h"

namespace {

constexpr int NO_CHAR = -1;

// What closes the node being read.
enum class Terminator { None, Gt, PiEnd, CommentEnd, CdataEnd };

// Who reads the nodes: NextNode's caller, or the index builder, which needs
// no text nodes and no copies of start tag names.
enum class ReadFor { Caller, Index };

// Where the general state machine stands while no terminator is awaited.
enum class Stage { AfterLt, AfterBang, AfterBangDash, AfterBangBracket, Body };

// Kind and last unit of a node.
struct NodeExtent {
    int kind;
    int end;
};

bool IsQuote(int c) { return c == '"' || c == '\''; }

// "/>" makes an empty element unless the "/" follows a name or an unquoted
// value ("<a b=x/>"); prev1 and prev2 are the last two units after the name.
bool SlashEndsEmpty(int prev1, int prev2)
{
    return prev1 == '/' && (prev2 == NO_CHAR || IsBlank(static_cast<char16_t>(prev2)) || IsQuote(prev2));
}

bool IsElementNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' || c > 0x60; }

// The text ended at nulAt inside a node: it becomes an error node up to there.
NodeExtent Unterminated(NodeToken &token, ParseStatus status, int start, int nulAt)
{
    token.problem = ParseProblem{status, start};
    return {NODE_ERROR, nulAt - 1};
}

ParseStatus UnterminatedStatus(int kind, bool inDoctype)
{
    if (inDoctype || kind == NODE_DECLARATION)
        return STATUS_UNTERMINATED_DOCTYPE;
    switch (kind) {
    case NODE_ELEMENT: return STATUS_UNTERMINATED_ELEMENT_TAG;
    case NODE_END_TAG: return STATUS_UNTERMINATED_END_TAG;
    case NODE_CDATA: return STATUS_UNTERMINATED_CDATA;
    case NODE_PI: return STATUS_UNTERMINATED_PI;
    case NODE_COMMENT: return STATUS_UNTERMINATED_COMMENT;
    default: return STATUS_UNTERMINATED_TAG;
    }
}

// Quote and "=" state inside a tag, and the last two units it processed.
struct TagState {
    bool inSingle = false;
    bool inDouble = false;
    bool waitingValue = false; // after "=", before the value
    int prev1 = NO_CHAR;
    int prev2 = NO_CHAR;

    bool InQuotes() const { return inSingle || inDouble; }

    bool EndsEmpty() const { return SlashEndsEmpty(prev1, prev2); }

    // Attribute bookkeeping of a start tag (or of markup being skipped after an error).
    void Step(char16_t c)
    {
        if (inDouble) {
            if (c == u'"')
                inDouble = false;
        } else if (inSingle) {
            if (c == u'\'')
                inSingle = false;
        } else if (waitingValue) {
            if (IsQuote(c))
                (c == u'"' ? inDouble : inSingle) = true;
            if (!IsBlank(c))
                waitingValue = false;
        } else if (c == u'=' && prev1 != '=') {
            waitingValue = true;
        }
        prev2 = prev1;
        prev1 = c;
    }

    // Declarations track only quotes.
    void StepDeclaration(char16_t c)
    {
        if (c == u'"' && !inSingle)
            inDouble = !inDouble;
        else if (c == u'\'' && !inDouble)
            inSingle = !inSingle;
    }
};

// The first offset from i whose unit stops the scan. Every stop set holds the
// NUL, so no unit past the end of the text is read; four units per round, as
// most runs of text, names and values are longer than that.
template <typename Stops>
inline int SkipUntil(const char16_t *text, int i, Stops stops)
{
    for (;; i += 4) {
        if (stops(text[i]))
            return i;
        if (stops(text[i + 1]))
            return i + 1;
        if (stops(text[i + 2]))
            return i + 2;
        if (stops(text[i + 3]))
            return i + 3;
    }
}

inline int SkipUntilClass(const char16_t *text, int i, std::uint8_t mask)
{
    return SkipUntil(text, i, [mask](char16_t c) { return HasClass(c, mask); });
}

// The first offset from i that holds `a`, `b` or the NUL.
inline int FindUnit(const char16_t *text, int i, char16_t a, char16_t b)
{
    return SkipUntil(text, i, [a, b](char16_t c) { return c == a || c == b || c == 0; });
}

// FindUnit for runs that tend to be long: text and comment or CDATA bodies.
// Where the scanner knows how far the text may be read, eight units are
// compared at a time while a whole block lies inside it. Inside tags the runs
// are mostly shorter than a block, and there this is slower: the block's
// answer comes later than a single unit's, which makes a mispredicted end of
// the run cost more.
inline int FindUnitInLongRun(const TextScanner &scanner, int i, char16_t a, char16_t b)
{
    const char16_t *text = scanner.text;
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi16(static_cast<short>(a));
    const __m128i wantB = _mm_set1_epi16(static_cast<short>(b));
    const __m128i nul = _mm_setzero_si128();
    for (; i <= scanner.readableUnits - 8; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, wantA), _mm_cmpeq_epi16(block, wantB)),
                                          _mm_cmpeq_epi16(block, nul));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); // two bits per unit
        if (mask != 0)
            return i + static_cast<int>(__builtin_ctz(mask) / 2);
    }
#endif
    return FindUnit(text, i, a, b);
}

// Whether the ">" at i ends a node awaiting this terminator. Only the units just
// before it are compared, so "<!-->" is a whole comment and "<![C]]>" a whole CDATA section.
bool ClosesAt(const char16_t *text, int i, Terminator terminator)
{
    switch (terminator) {
    case Terminator::PiEnd: return i > 2 && text[i - 1] == u'?';
    case Terminator::CommentEnd: return i > 3 && text[i - 2] == u'-' && text[i - 1] == u'-';
    case Terminator::CdataEnd: return i > 3 && text[i - 2] == u']' && text[i - 1] == u']';
    default: return true;
    }
}

// Copies a tag name into the token; names at one depth of a document tend to
// repeat, so the common case keeps the token's storage and length.
void CopyName(std::u16string &name, const char16_t *from, int count)
{
    if (name.size() != static_cast<size_t>(count))
        name.resize(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k)
        name[static_cast<size_t>(k)] = from[k];
}

// Blanks up to a "<" or the end are a blank node; anything else makes it text,
// which runs to the next "<" (exclusive), the next ">" (inclusive) or the end.
NodeExtent ScanTextOrBlank(const TextScanner &scanner, int start)
{
    const char16_t *text = scanner.text;
    int i = start;
    while (IsBlank(text[i]))
        ++i;
    if (i > start && (text[i] == u'<' || text[i] == 0))
        return {NODE_BLANK, i - 1};
    // The first unit that is not a blank starts the text, whatever it is.
    i = FindUnitInLongRun(scanner, i + 1, u'<', u'>');
    return {NODE_TEXT, text[i] == u'>' ? i : i - 1};
}

// Outside quotes only "=" and ">" matter. After an "=" (that does not follow
// another one) blanks are passed, then a quote opens a value that runs to the
// same quote, and any other unit begins an unquoted value. The index builder
// gets the name as the scanner's token, everyone else a copy in the token.
NodeExtent ScanStartTag(TextScanner &scanner, int start, NodeToken &token, ReadFor reader)
{
    const char16_t *text = scanner.text;
    const int nameEnd = SkipUntilClass(text, start + 2, CLASS_NAME_STOP);
    if (text[nameEnd] == 0)
        return Unterminated(token, STATUS_UNTERMINATED_ELEMENT_TAG, start, nameEnd);
    if (reader == ReadFor::Caller) {
        CopyName(token.name, text + start + 1, nameEnd - start - 1);
    } else {
        scanner.tokenStart = start + 1;
        scanner.tokenEnd = nameEnd - 1;
    }
    int i = nameEnd;
    for (;;) {
        i = FindUnit(text, i, u'=', u'>');
        if (text[i] != u'=')
            break;
        ++i;
        if (text[i - 2] == u'=')
            continue; // a name stop ends the name, so i - 2 is after it
        while (IsBlank(text[i]))
            ++i;
        const char16_t c = text[i];
        if (c == u'"' || c == u'\'') {
            i = FindUnit(text, i + 1, c, c);
            if (text[i] == 0)
                break;
            ++i;
        } else if (c != u'>' && c != 0) {
            ++i;
        } else {
            break;
        }
    }
    if (text[i] == 0)
        return Unterminated(token, STATUS_UNTERMINATED_ELEMENT_TAG, start, i);
    // The units before the ">" that belong to the tag after its name.
    auto after = [&](int k) { return k >= nameEnd ? static_cast<int>(text[k]) : NO_CHAR; };
    if (SlashEndsEmpty(after(i - 1), after(i - 2)))
        token.tokenFlags |= EMPTY_ELEMENT;
    return {NODE_ELEMENT, i};
}

// The scanner's token becomes the end tag's name.
NodeExtent ScanEndTag(TextScanner &scanner, int start, NodeToken &token)
{
    const char16_t *text = scanner.text;
    int i = SkipUntilClass(text, start + 2, CLASS_NAME_STOP);
    if (text[i] != 0) {
        scanner.tokenStart = start + 2;
        scanner.tokenEnd = i - 1;
        i = FindUnit(text, i, u'>', u'>');
        if (text[i] == u'>')
            return {NODE_END_TAG, i};
    }
    return Unterminated(token, STATUS_UNTERMINATED_END_TAG, start, i);
}

// Comment, CDATA and processing instruction bodies: only ">" matters.
NodeExtent ScanToTerminator(const TextScanner &scanner, int from, Terminator terminator, int kind, int start,
                            NodeToken &token)
{
    const char16_t *text = scanner.text;
    for (int i = from;; ++i) {
        i = FindUnitInLongRun(scanner, i, u'>', u'>');
        if (text[i] == 0)
            return Unterminated(token, UnterminatedStatus(kind, false), start, i);
        if (ClosesAt(text, i, terminator))
            return {kind, i};
    }
}

NodeExtent ScanProcessingInstruction(const TextScanner &scanner, int start, NodeToken &token)
{
    const char16_t *text = scanner.text;
    const int i = SkipUntilClass(text, start + 2, CLASS_NAME_STOP);
    if (text[i] == 0)
        return Unterminated(token, STATUS_UNTERMINATED_PI, start, i);
    CopyName(token.name, text + start + 2, i - start - 2);
    return ScanToTerminator(scanner, i, Terminator::PiEnd, NODE_PI, start, token);
}

// The general state machine, for a "<" that starts no node of the fast kinds.
// Inside a document type declaration every inner node ends without ending the
// declaration, which goes on to its own ">". Kept out of line: it is rare, and
// inlined it would give every call of NextNode its large stack frame.
#if defined(_MSC_VER)
__declspec(noinline)
#else
__attribute__((noinline))
#endif
    NodeExtent ScanGeneral(TextScanner &scanner, int start, NodeToken &token)
{
    const char16_t *text = scanner.text;
    int kind = NODE_ERROR;
    Terminator terminator = Terminator::None;
    Stage stage = Stage::AfterLt;
    bool inDoctype = false;
    TagState tag;
    int nameStart = NO_CHAR;
    int mark = start; // offset of an error: the node start or the last ">" examined

    auto fail = [&](ParseStatus status) {
        token.problem = ParseProblem{status, mark};
        kind = NODE_ERROR;
        terminator = Terminator::Gt;
        stage = Stage::Body;
    };
    auto startNode = [&](int nodeKind, Terminator nodeTerminator) {
        kind = nodeKind;
        terminator = nodeTerminator;
        stage = Stage::Body;
    };

    int i = start + 1;
    for (;; ++i) {
        char16_t c = text[i];
        if (nameStart != NO_CHAR) {
            while (!HasClass(c, CLASS_NAME_STOP))
                c = text[++i];
            if (c == 0)
                break;
            if (kind == NODE_END_TAG) {
                scanner.tokenStart = nameStart;
                scanner.tokenEnd = i - 1;
            } else {
                CopyName(token.name, text + nameStart, i - nameStart);
            }
            nameStart = NO_CHAR;
            tag.prev1 = tag.prev2 = NO_CHAR;
        }
        if (c == 0)
            break;

        if (terminator != Terminator::None) {
            if (c == u'>' && !tag.InQuotes()) {
                mark = i;
                if (terminator == Terminator::Gt && kind == NODE_ELEMENT && tag.EndsEmpty())
                    token.tokenFlags |= EMPTY_ELEMENT;
                if (ClosesAt(text, i, terminator)) {
                    terminator = Terminator::None;
                    if (!inDoctype)
                        return {kind, i};
                    stage = Stage::Body;
                }
            } else if (c == u'<' && kind == NODE_ERROR) {
                return {kind, i - 1};
            } else if (kind == NODE_ELEMENT || kind == NODE_ERROR) {
                tag.Step(c);
            } else if (kind == NODE_DECLARATION) {
                tag.StepDeclaration(c);
            }
            continue;
        }

        switch (stage) {
        case Stage::AfterLt:
            if (IsElementNameStart(c)) {
                startNode(NODE_ELEMENT, Terminator::Gt);
                nameStart = i;
            } else if (c == u'/') {
                startNode(NODE_END_TAG, Terminator::Gt);
                nameStart = i + 1;
            } else if (c == u'?') {
                startNode(NODE_PI, Terminator::PiEnd);
                nameStart = i + 1;
            } else if (c == u'!') {
                stage = Stage::AfterBang;
            } else {
                fail(STATUS_BAD_TAG_NAME_CHARACTER);
            }
            break;
        case Stage::AfterBang:
            if (c == u'-') {
                stage = Stage::AfterBangDash;
            } else if (c == u'[' && !inDoctype) {
                stage = Stage::AfterBangBracket;
            } else if (c == u'D' && !inDoctype) {
                inDoctype = true;
                stage = Stage::Body;
            } else if (c == u'E' || c == u'A' || c == u'N') {
                startNode(NODE_DECLARATION, Terminator::Gt);
            } else {
                fail(STATUS_BAD_BANG_TAG);
            }
            break;
        case Stage::AfterBangDash:
            if (c == u'-')
                startNode(NODE_COMMENT, Terminator::CommentEnd);
            else
                fail(STATUS_BAD_COMMENT_TAG);
            break;
        case Stage::AfterBangBracket:
            if (c == u'C')
                startNode(NODE_CDATA, Terminator::CdataEnd);
            else
                fail(STATUS_BAD_TAG);
            break;
        case Stage::Body:
            // Only a document type declaration stands here without a terminator.
            if (c == u'<')
                stage = Stage::AfterLt;
            else if (c == u'>')
                return {NODE_DECLARATION, i};
            break;
        }
    }
    return Unterminated(token, UnterminatedStatus(kind, inDoctype), start, i);
}

int ReadNode(TextScanner &scanner, NodeToken &token, ReadFor reader)
{
    const char16_t *text = scanner.text;
    int start = scanner.next;
    // However text and blanks split into nodes, together they run to the next
    // "<", and the index records none of them.
    if (reader == ReadFor::Index && text[start] != u'<')
        start = FindUnitInLongRun(scanner, start, u'<', u'<');
    token.start = start;
    token.tokenFlags = 0;
    const char16_t first = text[start];
    if (first == 0) {
        token.length = 0;
        return NODE_END_OF_TEXT;
    }

    NodeExtent node{};
    const char16_t second = first == u'<' ? text[start + 1] : 0;
    if (first != u'<') {
        node = ScanTextOrBlank(scanner, start);
    } else if (IsElementNameStart(second)) {
        node = ScanStartTag(scanner, start, token, reader);
    } else if (second == u'/') {
        node = ScanEndTag(scanner, start, token);
    } else if (second == u'?') {
        node = ScanProcessingInstruction(scanner, start, token);
    } else if (second == u'!' && text[start + 2] == u'-' && text[start + 3] == u'-') {
        node = ScanToTerminator(scanner, start + 4, Terminator::CommentEnd, NODE_COMMENT, start, token);
    } else if (second == u'!' && text[start + 2] == u'[' && text[start + 3] == u'C') {
        node = ScanToTerminator(scanner, start + 4, Terminator::CdataEnd, NODE_CDATA, start, token);
    } else {
        node = ScanGeneral(scanner, start, token);
    }
    scanner.next = node.end + 1;
    token.kind = node.kind;
    token.length = node.end + 1 - start;
    // The index builder keeps the problem and makes no sentence of it.
    if (node.kind == NODE_ERROR && reader == ReadFor::Caller)
        token.name = ParseProblemText(token.problem, text);
    return node.kind;
}

} // namespace

int NextNode(TextScanner &scanner, NodeToken &token) { return ReadNode(scanner, token, ReadFor::Caller); }

int NextNodeForIndex(TextScanner &scanner, NodeToken &token) { return ReadNode(scanner, token, ReadFor::Index); }
