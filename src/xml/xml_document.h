// One decoded XML document with a flat index of its elements, and the
// navigation, text and attribute queries that read it.
#pragma once

#include <string>
#include <string_view>

#include "doc_flags.h"
#include "element_records.h"
#include "parse_problem.h"
#include "text_scanner.h"

class XmlDocument {
public:
    std::u16string docText;    // the whole document text
    std::u16string statusText; // load report, then the first parse problem
    int parentPos = 0;         // parent of the current element, 0 = the document
    int currentPos = 0;        // current element, 0 = before the first top-level element
    int childPos = 0;          // selected child of the current element, 0 = none
    int elementCount = 0;      // records in use, counting record 0
    int nodeKind = 0;          // NODE_ELEMENT while currentPos names an element, else 0
    // nodeOffset and nodeLength are part of the document's public state that
    // skin code may read; nothing in this program does, and every navigation
    // clears them, so they stay as plain fields that hold 0.
    int nodeOffset = 0;
    int nodeLength = 0;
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
    int Capacity() const { return records.Capacity(); }

private:
    // Writes the records for docText; the problem the status line reports.
    ParseProblem IndexText();
    bool ElementNameMatches(int element, std::u16string_view name) const;
    int FindCandidate(int first, std::u16string_view name) const;

    ElementRecords records;
};

// Decodes character and entity references; count -1 means up to the NUL.
// The text must be NUL-terminated: a reference may be read past count.
std::u16string DecodeEntities(const char16_t *characters, int count);

// Searches the start tag whose own name stands at scanner.next for an
// attribute; on true the scanner's token is its value (or the bare name).
bool FindAttribute(TextScanner &scanner, std::u16string_view name);
