// The records of the element index and the storage that holds them.
#pragma once

#include <memory>
#include <vector>

#include "doc_flags.h"

// Element record flags (record 0 also carries DOC_HAS_ERRORS).
constexpr int ELEM_UNENDED = 0x100000;    // no end tag was found
constexpr int ELEM_ILL_FORMED = 0x200000; // an error occurred while this element was innermost
static_assert(((ELEM_UNENDED | ELEM_ILL_FORMED) & DOC_HAS_ERRORS) == 0, "record flags share one int");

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

// Records in segments of 65536: record i is segments[i >> 16][i & 0xFFFF].
// A moved-from store holds no records.
class ElementRecords {
public:
    ElementRecords() = default;
    ElementRecords(ElementRecords &&other) noexcept;
    ElementRecords &operator=(ElementRecords &&other) noexcept;

    // Makes room for at least `wanted` records, or for a whole next segment
    // when that is fewer; false when the storage could not be had.
    bool Reserve(int wanted);
    // Makes room for half as many records again as there are now.
    bool Grow() { return Reserve(capacity + capacity / 2); }
    // Records allocated.
    int Capacity() const { return capacity; }

    ElementEntry &operator[](int index) { return segments[index >> 16][index & 0xFFFF]; }
    const ElementEntry &operator[](int index) const { return segments[index >> 16][index & 0xFFFF]; }

private:
    std::vector<std::unique_ptr<ElementEntry[]>> segments;
    int capacity = 0;     // records allocated
    int segmentSlots = 0; // entries reserved in segments
};
