// One decoded XML document with a flat index of its elements, and the
// navigation, text and attribute queries that read it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text_scanner.h"

// Document flags written by DecodeFile (DOC_IGNORE_CASE is in text_scanner.h).
constexpr int DOC_UTF16LE = 0x1;
constexpr int DOC_UTF8_BOM = 0x4;
constexpr int DOC_UTF16BE = 0x80;

// Element record flags.
constexpr int ELEM_UNENDED = 0x100000;    // no end tag was found
constexpr int ELEM_ILL_FORMED = 0x200000; // an error occurred while this element was innermost
constexpr int DOC_HAS_ERRORS = 0x800000;  // record 0 only: the scan met a problem

// One element of the index. Names and text are not stored; they are re-read
// from the document text. Lengths and level are kept at full width. Records are
// written whole by BuildIndex, so the storage is not cleared when allocated
// (ElementEntry{} is all zero).
struct ElementEntry {
    int start;          // offset of the "<" of the start tag
    int length;         // up to the end of the end tag; the start tag alone when there is none
    int startTagLength; // units of the start tag
    int endTagLength;   // units of the end tag, 0 when there is none
    int level;          // nesting level: root 0, its children 1, ...
    int flags;          // ELEM_UNENDED, ELEM_ILL_FORMED, DOC_HAS_ERRORS
    int parent;         // parent record, 0 = the document
    int firstChild;     // first child element, 0 = none
    int nextSibling;    // next element with the same parent, 0 = none
    int prevSibling;    // previous sibling; the first child holds the last child
};

class XmlDocument {
public:
    std::u16string docText;    // the whole document text
    std::u16string statusText; // load report, then the first parse problem
    int parentPos = 0;         // parent of the current element, 0 = the document
    int currentPos = 0;        // current element, 0 = before the first top-level element
    int childPos = 0;          // selected child of the current element, 0 = none
    int elementCount = 0;      // records in use, counting record 0
    int nodeKind = 0;          // NODE_ELEMENT while currentPos names an element, else 0
    int nodeOffset = 0;        // cleared by every navigation
    int nodeLength = 0;        // cleared by every navigation
    int docFlags = 0;          // DOC_* flags

    XmlDocument();
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;
    // A moved-from document holds no records and no elements until it is built again.
    XmlDocument(XmlDocument &&other) noexcept;
    XmlDocument &operator=(XmlDocument &&other) noexcept;

    // Parses docText into the index and rewinds; true only for a well-formed document.
    bool BuildIndex();

    // Moves the position to the start.
    void Rewind();
    // Moves to the next element at the current level (named, or any when name is empty).
    bool SeekSibling(std::u16string_view name = {});
    // Selects the next child of the current element (named, or any when name is empty).
    bool SeekChild(std::u16string_view name = {});
    // Makes the selected child the current element.
    void Descend();
    // Text of the selected child.
    std::u16string ChildText() const;
    // Text content of an element, entities decoded; empty for elements with children.
    std::u16string TextAt(int element) const;

    // Record index (0 = the document); a zeroed record when index is out of range.
    const ElementEntry &ElementAt(int index) const;
    // Records allocated.
    int Capacity() const { return capacity; }

private:
    bool Reserve(int wanted);
    int BuildTree(TextScanner &scanner);
    ElementEntry &Record(int index) { return segments[index >> 16][index & 0xFFFF]; }
    const ElementEntry &Record(int index) const { return segments[index >> 16][index & 0xFFFF]; }
    bool ElementNameMatches(int element, std::u16string_view name) const;
    int FindCandidate(int first, std::u16string_view name) const;

    std::vector<std::unique_ptr<ElementEntry[]>> segments; // record i: segments[i >> 16][i & 0xFFFF]
    int capacity = 0;                                      // records allocated
    int segmentSlots = 0;                                  // entries reserved in segments
};

// Decodes character and entity references; count -1 means up to the NUL.
// The text must be NUL-terminated: a reference may be read past count.
std::u16string DecodeEntities(const char16_t *characters, int count);

// Searches the start tag whose own name stands at scanner.next for an
// attribute; on true the scanner's token is its value (or the bare name).
bool FindAttribute(TextScanner &scanner, std::u16string_view name);
