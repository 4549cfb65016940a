// A problem met while reading a document, kept as values: a status and the
// offset it happened at, plus where the tag names it quotes stand in the text.
// The sentence for the status line is made from it only when it is wanted.
#pragma once

#include <string>

// What went wrong; each comment shows the sentence ParseProblemText makes.
enum ParseStatus {
    STATUS_OK,                       // "" (nothing went wrong)
    STATUS_EMPTY_DOCUMENT,           // "Empty document"
    STATUS_DOCUMENT_TOO_LARGE,       // "Document too large"
    STATUS_NO_INDEX_MEMORY,          // "Out of memory": no storage for the index at all
    STATUS_OUT_OF_MEMORY,            // "Out of memory at offset N": the element at N found no record
    STATUS_NO_ROOT,                  // "No root element"
    STATUS_ROOT_HAS_SIBLING,         // "Root element has sibling"
    STATUS_END_TAG_MISMATCH,         // "End tag 'a' at offset N does not match start tag 'b' at offset M"
    STATUS_NO_START_TAG,             // "No start tag for end tag 'a' at offset N"
    STATUS_NOT_ENDED,                // "Element 'a' at offset N not ended"
    STATUS_BAD_TAG_NAME_CHARACTER,   // "Incorrect tag name character at offset N"
    STATUS_BAD_BANG_TAG,             // "Incorrect ! tag at offset N"
    STATUS_BAD_COMMENT_TAG,          // "Incorrect comment tag at offset N"
    STATUS_BAD_TAG,                  // "Incorrect tag at offset N"
    STATUS_UNTERMINATED_ELEMENT_TAG, // "Element tag at offset N unterminated"
    STATUS_UNTERMINATED_END_TAG,     // "Element end tag at offset N unterminated"
    STATUS_UNTERMINATED_CDATA,       // "CDATA Section at offset N unterminated"
    STATUS_UNTERMINATED_PI,          // "Processing instruction at offset N unterminated"
    STATUS_UNTERMINATED_COMMENT,     // "Comment at offset N unterminated"
    STATUS_UNTERMINATED_DOCTYPE,     // "Doctype at offset N unterminated"
    STATUS_UNTERMINATED_TAG,         // "tag at offset N unterminated"
};

// Where a tag name stands in the document text.
struct NameSpan {
    int start = 0;
    int length = 0;
};

struct ParseProblem {
    ParseStatus status = STATUS_OK;
    int offset = 0;         // the N of the sentence
    NameSpan name;          // the tag name the sentence quotes first ('a')
    int startTagOffset = 0; // STATUS_END_TAG_MISMATCH: the M of the sentence
    NameSpan startTagName;  // STATUS_END_TAG_MISMATCH: the start tag's name ('b')

    ParseProblem() = default;
    explicit ParseProblem(ParseStatus what, int at = 0, NameSpan quoted = {}, int startTagAt = 0,
                          NameSpan startTag = {})
        : status(what), offset(at), name(quoted), startTagOffset(startTagAt), startTagName(startTag)
    {}
};

// The status line's sentence; text is the document text the names stand in.
std::u16string ParseProblemText(const ParseProblem &problem, const char16_t *text);
