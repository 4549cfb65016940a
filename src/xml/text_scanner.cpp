// Markup scanner. NextNode reads one node in a single pass over the text; the
// hot stretches (text, names, attribute values, comment bodies) are skipped by
// tight loops over a character-class table that stop exactly where the
// per-character state machine would change state.
#include "text_scanner.h"

#include <cstdint>

namespace {

enum CharClass : std::uint8_t {
    CLASS_BLANK = 0x01,      // " \t\n\r"
    CLASS_DELIMITER = 0x02,  // ends a ReadName token (also NUL)
    CLASS_NAME_STOP = 0x04,  // ends a tag name in NextNode: blanks, "/", ">" (also NUL)
    CLASS_TEXT_STOP = 0x08,  // matters inside text: "<", ">" (also NUL)
    CLASS_TAG_STOP = 0x10,   // matters in a start tag outside quotes: "=", ">" (also NUL)
};

// Classes of the ASCII units; every unit above 0x7F belongs to no class.
struct CharClassTable {
    std::uint8_t classes[128] = {};
    constexpr CharClassTable() {
        classes[0] = CLASS_DELIMITER | CLASS_NAME_STOP | CLASS_TEXT_STOP | CLASS_TAG_STOP;
        for (char c : {' ', '\t', '\n', '\r'})
            classes[static_cast<int>(c)] |= CLASS_BLANK | CLASS_DELIMITER | CLASS_NAME_STOP;
        for (char c : {'<', '>', '=', '\\', '/', '?', '!', '"', '\'', ';'})
            classes[static_cast<int>(c)] |= CLASS_DELIMITER;
        classes[static_cast<int>('/')] |= CLASS_NAME_STOP;
        classes[static_cast<int>('>')] |= CLASS_NAME_STOP | CLASS_TEXT_STOP | CLASS_TAG_STOP;
        classes[static_cast<int>('<')] |= CLASS_TEXT_STOP;
        classes[static_cast<int>('=')] |= CLASS_TAG_STOP;
    }
};
constexpr CharClassTable charClasses;

inline bool HasClass(char16_t c, std::uint8_t mask) {
    return c < 0x80 && (charClasses.classes[c] & mask) != 0;
}

// What closes the node being read.
enum class Terminator { None, Gt, Lt, PiEnd, CommentEnd, CdataEnd };

// Where NextNode stands while no terminator is awaited.
enum class Stage { NodeStart, InBlanks, AfterLt, AfterBang, AfterBangDash, AfterBangBracket, Body };

constexpr int NO_CHAR = -1;

void AppendDecimal(std::u16string& out, int value) {
    for (char c : std::to_string(value)) out += static_cast<char16_t>(c);
}

std::u16string OffsetMessage(const char* head, const char* detail, int offset, const char* tail) {
    std::u16string message;
    for (const char* p = head; *p; ++p) message += static_cast<char16_t>(*p);
    for (const char* p = detail; *p; ++p) message += static_cast<char16_t>(*p);
    message += u" at offset ";
    AppendDecimal(message, offset);
    for (const char* p = tail; *p; ++p) message += static_cast<char16_t>(*p);
    return message;
}

const char* UnterminatedWord(int kind, bool inDoctype) {
    if (inDoctype || kind == NODE_DECLARATION) return "Doctype";
    switch (kind) {
        case NODE_ELEMENT: return "Element tag";
        case NODE_END_TAG: return "Element end tag";
        case NODE_CDATA: return "CDATA Section";
        case NODE_PI: return "Processing instruction";
        case NODE_COMMENT: return "Comment";
        default: return "tag";
    }
}

bool IsQuote(int c) { return c == '"' || c == '\''; }

}  // namespace

bool ReadName(TextScanner& scanner) {
    const char16_t* text = scanner.text;
    int i = scanner.next;
    while (IsBlank(text[i])) ++i;
    if (text[i] == 0) {
        scanner.tokenStart = scanner.next = i;
        scanner.tokenEnd = i - 1;
        return false;
    }
    scanner.tokenStart = i;
    while (!HasClass(text[i], CLASS_DELIMITER)) ++i;
    if (i == scanner.tokenStart) ++i;  // a delimiter is a token of its own
    scanner.next = i;
    scanner.tokenEnd = i - 1;
    return true;
}

bool NameMatches(const TextScanner& scanner, std::u16string_view name) {
    int count = scanner.tokenEnd - scanner.tokenStart + 1;
    if (count < 0) count = 0;
    if (static_cast<size_t>(count) > name.size()) return false;
    const char16_t* token = scanner.text + scanner.tokenStart;
    bool ignoreCase = (scanner.scanFlags & DOC_IGNORE_CASE) != 0;
    for (int k = 0; k < count; ++k) {
        char16_t a = token[k];
        char16_t b = name[k];
        if (a == b) continue;
        if (!ignoreCase) return false;
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
        if (a != b) return false;
    }
    if (static_cast<size_t>(count) == name.size()) return true;
    char16_t after = name[count];
    return after == 0 || after == u' ' || after == u'=' || after == u'/' || after == u'[' || after == u']';
}

std::u16string TokenText(const TextScanner& scanner) {
    if (scanner.tokenEnd < scanner.tokenStart) return {};
    return std::u16string(scanner.text + scanner.tokenStart,
                          static_cast<size_t>(scanner.tokenEnd - scanner.tokenStart + 1));
}

int NextNode(TextScanner& scanner, NodeToken& token) {
    const char16_t* text = scanner.text;
    const int start = scanner.next;
    token.start = start;
    token.tokenFlags = 0;
    if (text[start] == 0) {
        token.length = 0;
        return NODE_END_OF_TEXT;
    }

    int kind = NODE_ERROR;
    Terminator terminator = Terminator::None;
    Stage stage = Stage::NodeStart;
    bool inDoctype = false;
    bool inSingle = false, inDouble = false, waitingValue = false;
    int nameStart = NO_CHAR;
    int prev1 = NO_CHAR, prev2 = NO_CHAR;
    int mark = start;
    int end = NO_CHAR;

    auto fail = [&](const char* detail) {
        token.name = OffsetMessage("Incorrect ", detail, mark, "");
        kind = NODE_ERROR;
        terminator = Terminator::Gt;
        stage = Stage::Body;
    };

    int i = start;
    for (;; ++i) {
        char16_t c = text[i];
        if (nameStart != NO_CHAR) {
            while (!HasClass(c, CLASS_NAME_STOP)) c = text[++i];
            if (c == 0) break;  // the name never ended
            if (kind == NODE_END_TAG) {
                scanner.tokenStart = nameStart;
                scanner.tokenEnd = i - 1;
            } else {
                token.name.assign(text + nameStart, static_cast<size_t>(i - nameStart));
            }
            nameStart = NO_CHAR;
            prev1 = prev2 = NO_CHAR;
        }
        if (c == 0) break;

        if (terminator != Terminator::None) {
            if (c == u'>' && !inSingle && !inDouble) {
                mark = i;
                bool ended = false;
                if (terminator == Terminator::Gt || terminator == Terminator::Lt) {
                    if (kind == NODE_ELEMENT && prev1 == '/' &&
                        (prev2 == NO_CHAR || IsBlank(static_cast<char16_t>(prev2)) || IsQuote(prev2)))
                        token.tokenFlags |= EMPTY_ELEMENT;
                    ended = true;
                } else {
                    // Only the units just before ">" are compared, so "<!-->" is a whole comment.
                    const char16_t* head = terminator == Terminator::PiEnd        ? u"?"
                                           : terminator == Terminator::CommentEnd ? u"--"
                                                                                  : u"]]";
                    int before = terminator == Terminator::PiEnd ? 1 : 2;
                    if (i > before + 1) {
                        ended = true;
                        for (int k = 0; k < before; ++k)
                            if (text[i - before + k] != head[k]) ended = false;
                    }
                }
                if (ended) {
                    terminator = Terminator::None;
                    if (!inDoctype) {
                        end = i;
                        break;
                    }
                    stage = Stage::Body;  // an inner node of the document type has ended
                }
                continue;
            }
            if (c == u'<' && (kind == NODE_TEXT || kind == NODE_ERROR)) {
                end = i - 1;
                break;
            }
            if (kind == NODE_ELEMENT || kind == NODE_ERROR) {
                if (inDouble || inSingle) {
                    const char16_t quote = inDouble ? u'"' : u'\'';
                    if (kind == NODE_ELEMENT && c != quote) {
                        // Inside a quoted value only the closing quote matters.
                        int from = i;
                        while (c != quote && c != 0) c = text[++i];
                        prev2 = i - from >= 2 ? text[i - 2] : prev1;
                        prev1 = text[i - 1];
                        --i;
                        continue;
                    }
                    if (c == quote) inDouble = inSingle = false;
                } else if (waitingValue) {
                    if (IsQuote(c)) {
                        (c == u'"' ? inDouble : inSingle) = true;
                        waitingValue = false;
                    } else if (!IsBlank(c)) {
                        waitingValue = false;
                    }
                } else if (c == u'=') {
                    if (prev1 != '=') waitingValue = true;
                } else if (kind == NODE_ELEMENT) {
                    // Outside quotes and not waiting, only "=" and ">" change anything.
                    int from = i;
                    while (!HasClass(c, CLASS_TAG_STOP)) c = text[++i];
                    prev2 = i - from >= 2 ? text[i - 2] : prev1;
                    prev1 = text[i - 1];
                    --i;
                    continue;
                }
                prev2 = prev1;
                prev1 = c;
            } else if (kind == NODE_DECLARATION) {
                if (c == u'"' && !inSingle) inDouble = !inDouble;
                else if (c == u'\'' && !inDouble) inSingle = !inSingle;
            } else if (kind == NODE_TEXT) {
                while (!HasClass(c, CLASS_TEXT_STOP)) c = text[++i];
                --i;
            } else {
                // Comment, CDATA and processing instruction bodies: only ">" matters.
                while (c != u'>' && c != 0) c = text[++i];
                --i;
            }
            continue;
        }

        switch (stage) {
            case Stage::NodeStart:
                if (c == u'<') {
                    stage = Stage::AfterLt;
                } else if (IsBlank(c)) {
                    kind = NODE_BLANK;
                    stage = Stage::InBlanks;
                } else {
                    kind = NODE_TEXT;
                    terminator = Terminator::Lt;
                    stage = Stage::Body;
                }
                break;
            case Stage::InBlanks:
                if (c == u'<') {
                    end = i - 1;
                } else if (!IsBlank(c)) {
                    kind = NODE_TEXT;
                    terminator = Terminator::Lt;
                    stage = Stage::Body;
                }
                break;
            case Stage::AfterLt:
                if ((c >= u'A' && c <= u'Z') || c == u'_' || c == u':' || c > 0x60) {
                    kind = NODE_ELEMENT;
                    terminator = Terminator::Gt;
                    nameStart = i;
                    stage = Stage::Body;
                } else if (c == u'/') {
                    kind = NODE_END_TAG;
                    terminator = Terminator::Gt;
                    nameStart = i + 1;
                    stage = Stage::Body;
                } else if (c == u'?') {
                    kind = NODE_PI;
                    terminator = Terminator::PiEnd;
                    nameStart = i + 1;
                    stage = Stage::Body;
                } else if (c == u'!') {
                    stage = Stage::AfterBang;
                } else {
                    fail("tag name character");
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
                    kind = NODE_DECLARATION;
                    terminator = Terminator::Gt;
                    stage = Stage::Body;
                } else {
                    fail("! tag");
                }
                break;
            case Stage::AfterBangDash:
                if (c == u'-') {
                    kind = NODE_COMMENT;
                    terminator = Terminator::CommentEnd;
                    stage = Stage::Body;
                } else {
                    fail("comment tag");
                }
                break;
            case Stage::AfterBangBracket:
                if (c == u'C') {
                    kind = NODE_CDATA;
                    terminator = Terminator::CdataEnd;
                    stage = Stage::Body;
                } else {
                    fail("tag");
                }
                break;
            case Stage::Body:
                // Only a document type declaration waits here without a terminator.
                if (c == u'<') {
                    stage = Stage::AfterLt;
                } else if (c == u'>') {
                    kind = NODE_DECLARATION;
                    end = i;
                }
                break;
        }
        if (end != NO_CHAR) break;
    }

    if (end == NO_CHAR) {
        // The text ended inside the node.
        end = i - 1;
        if (kind != NODE_TEXT && kind != NODE_BLANK) {
            token.name = OffsetMessage(UnterminatedWord(kind, inDoctype), "", start, " unterminated");
            kind = NODE_ERROR;
        }
    }
    scanner.next = end + 1;
    token.kind = kind;
    token.length = end + 1 - start;
    return kind;
}
