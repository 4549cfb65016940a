// The sentences of the parse problems: the status line's texts, which
// xmldump's golden files pin word for word.
#include "parse_problem.h"

#include "ascii_text.h"

namespace {

// The span must lie inside text, since nothing here checks it. Start 1 and length 3 in "<abc>"
// give 'abc' with its quotes, and length 0 gives just the two quotes.
std::u16string Quoted(const char16_t *text, NameSpan name)
{
    return u"'" + std::u16string(text + name.start, static_cast<std::size_t>(name.length)) + u"'";
}

std::u16string AtOffset(int offset) { return u" at offset " + AsciiToUtf16(std::to_string(offset)); }

// Takes what as plain ASCII; "Comment" and 7 give "Comment at offset 7 unterminated".
std::u16string Unterminated(const char *what, int offset)
{
    return AsciiToUtf16(what) + AtOffset(offset) + u" unterminated";
}

} // namespace

// Reads text only for the three statuses that quote a name; their spans are offsets into the text
// that was parsed, so that same text must still be there, unchanged.
std::u16string ParseProblemText(const ParseProblem &problem, const char16_t *text)
{
    const int offset = problem.offset;
    // Having no default label lets a compiler warn when a new status is added without its
    // sentence.
    switch (problem.status) {
    case STATUS_OK: return {};
    case STATUS_EMPTY_DOCUMENT: return u"Empty document";
    case STATUS_DOCUMENT_TOO_LARGE: return u"Document too large";
    case STATUS_NO_INDEX_MEMORY: return u"Out of memory";
    case STATUS_OUT_OF_MEMORY: return u"Out of memory" + AtOffset(offset);
    case STATUS_NO_ROOT: return u"No root element";
    case STATUS_ROOT_HAS_SIBLING: return u"Root element has sibling";
    // With text "<a></b>", name {5, 1}, offset 3, startTagName {1, 1} and startTagOffset 0, this
    // gives "End tag 'b' at offset 3 does not match start tag 'a' at offset 0".
    case STATUS_END_TAG_MISMATCH:
        return u"End tag " + Quoted(text, problem.name) + AtOffset(offset) + u" does not match start tag " +
               Quoted(text, problem.startTagName) + AtOffset(problem.startTagOffset);
    case STATUS_NO_START_TAG: return u"No start tag for end tag " + Quoted(text, problem.name) + AtOffset(offset);
    case STATUS_NOT_ENDED: return u"Element " + Quoted(text, problem.name) + AtOffset(offset) + u" not ended";
    case STATUS_BAD_TAG_NAME_CHARACTER: return u"Incorrect tag name character" + AtOffset(offset);
    case STATUS_BAD_BANG_TAG: return u"Incorrect ! tag" + AtOffset(offset);
    case STATUS_BAD_COMMENT_TAG: return u"Incorrect comment tag" + AtOffset(offset);
    case STATUS_BAD_TAG: return u"Incorrect tag" + AtOffset(offset);
    case STATUS_UNTERMINATED_ELEMENT_TAG: return Unterminated("Element tag", offset);
    case STATUS_UNTERMINATED_END_TAG: return Unterminated("Element end tag", offset);
    case STATUS_UNTERMINATED_CDATA: return Unterminated("CDATA Section", offset);
    case STATUS_UNTERMINATED_PI: return Unterminated("Processing instruction", offset);
    case STATUS_UNTERMINATED_COMMENT: return Unterminated("Comment", offset);
    case STATUS_UNTERMINATED_DOCTYPE: return Unterminated("Doctype", offset);
    case STATUS_UNTERMINATED_TAG: return Unterminated("tag", offset);
    }
    // Reached only by a status value that is none of the enumerators, as each case returns.
    return {};
}
