// Parsing into the element index: one pass of the node scanner, with the tree
// repaired as it is built so that malformed markup stays navigable.
#include "xml_document.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>

namespace {

constexpr int SEGMENT_BITS = 16;
constexpr int SEGMENT_RECORDS = 1 << SEGMENT_BITS;

void AppendAscii(std::u16string &out, const char *ascii)
{
    for (const char *p = ascii; *p; ++p)
        out += static_cast<char16_t>(*p);
}

void AppendDecimal(std::u16string &out, int value) { AppendAscii(out, std::to_string(value).c_str()); }

std::unique_ptr<ElementEntry[]> AllocateRecords(int count)
{
    return std::unique_ptr<ElementEntry[]>(new (std::nothrow) ElementEntry[static_cast<size_t>(count)]);
}

} // namespace

XmlDocument::XmlDocument()
{
    BuildIndex();
    docFlags = 0;
}

XmlDocument::XmlDocument(XmlDocument &&other) noexcept { *this = std::move(other); }

XmlDocument &XmlDocument::operator=(XmlDocument &&other) noexcept
{
    if (this == &other)
        return *this;
    docText = std::move(other.docText);
    statusText = std::move(other.statusText);
    parentPos = other.parentPos;
    currentPos = other.currentPos;
    childPos = other.childPos;
    elementCount = other.elementCount;
    nodeKind = other.nodeKind;
    nodeOffset = other.nodeOffset;
    nodeLength = other.nodeLength;
    docFlags = other.docFlags;
    segments = std::move(other.segments);
    capacity = other.capacity;
    segmentSlots = other.segmentSlots;
    other.segments.clear();
    other.Rewind();
    other.elementCount = other.capacity = other.segmentSlots = 0;
    return *this;
}

const ElementEntry &XmlDocument::ElementAt(int index) const
{
    static const ElementEntry none{};
    if (index < 0 || index >= elementCount)
        return none;
    return Record(index);
}

bool XmlDocument::BuildIndex()
{
    const std::u16string loadReport = statusText;
    Rewind();

    // Offsets are ints: a longer text cannot be indexed.
    const bool fits = docText.size() < static_cast<size_t>(std::numeric_limits<int>::max());
    const int n = fits ? static_cast<int>(docText.size()) : 0;
    elementCount = 0;
    if (!fits || !Reserve(n / 64 + 8)) {
        statusText = fits ? u"Out of memory" : u"Document too large";
        if (!loadReport.empty())
            statusText = loadReport + u" " + statusText;
        if (capacity > 0) {
            elementCount = 1;
            Record(0) = ElementEntry{};
        }
        return false;
    }
    elementCount = 1;
    Record(0) = ElementEntry{};

    if (n > 0) {
        TextScanner scanner(docText.c_str(), 0, docFlags);
        scanner.readableUnits = n + 1;
        const int root = BuildTree(scanner);
        Record(0).length = n;
        if (root < 1) {
            statusText = u"No root element";
        } else {
            Record(0).firstChild = root;
            if (Record(root).nextSibling != 0)
                statusText = u"Root element has sibling";
        }
    } else {
        statusText = u"Empty document";
    }
    Rewind();

    if (!loadReport.empty())
        statusText = statusText.empty() ? loadReport : loadReport + u" " + statusText;

    const ElementEntry &document = Record(0);
    return (document.flags & DOC_HAS_ERRORS) == 0 && document.firstChild != 0 &&
           Record(document.firstChild).nextSibling == 0;
}

// Grows the storage a segment at a time, so that a growing index moves at most
// the records of one partly filled segment, never the whole table.
bool XmlDocument::Reserve(int wanted)
{
    if (wanted == 0)
        wanted = elementCount + elementCount / 2;
    if (capacity >= wanted)
        return true;

    const int lastSeg = capacity > 0 ? (capacity - 1) >> SEGMENT_BITS : 0;
    int needSeg = (wanted - 1) >> SEGMENT_BITS;
    if (needSeg > lastSeg + 1) {
        needSeg = lastSeg + 1;
        wanted = (needSeg + 1) * SEGMENT_RECORDS;
    }
    const int lastHeld = capacity - lastSeg * SEGMENT_RECORDS; // records in segment lastSeg

    std::unique_ptr<ElementEntry[]> filledLast;
    if (needSeg > lastSeg && lastHeld < SEGMENT_RECORDS) {
        filledLast = AllocateRecords(SEGMENT_RECORDS);
        if (!filledLast)
            return false;
    }
    const int newCount = wanted - needSeg * SEGMENT_RECORDS;
    std::unique_ptr<ElementEntry[]> newSegment = AllocateRecords(newCount);
    if (!newSegment)
        return false;

    if (segmentSlots <= needSeg) {
        segmentSlots = 2 * needSeg + 4;
        segments.reserve(static_cast<size_t>(segmentSlots));
    }
    if (filledLast) {
        if (lastHeld > 0)
            std::copy_n(segments[lastSeg].get(), lastHeld, filledLast.get());
        if (segments.size() <= static_cast<size_t>(lastSeg))
            segments.resize(static_cast<size_t>(lastSeg) + 1);
        segments[lastSeg] = std::move(filledLast);
    }
    if (needSeg == lastSeg && lastHeld > 0)
        std::copy_n(segments[lastSeg].get(), lastHeld, newSegment.get());
    if (segments.size() <= static_cast<size_t>(needSeg))
        segments.resize(static_cast<size_t>(needSeg) + 1);
    segments[needSeg] = std::move(newSegment);
    capacity = wanted;
    return true;
}

namespace {

// An element open while the tree is built (the document at depth 0): where its
// name stands in the text, for matching end tags and for messages, and its
// first and last child so far, so that appending a child writes the records
// without first reading them.
struct OpenElement {
    int element = 0;
    int nameStart = 0;
    int nameLength = 0;
    int firstChild = 0;
    int lastChild = 0;
};

} // namespace

// The element open at the top of the stack is the one that receives new
// children and takes the ill-formed marks. Start tag names are not copied:
// the stack keeps where they stand in the text.
int XmlDocument::BuildTree(TextScanner &scanner)
{
    statusText.clear();
    scanner.next = 0;
    const char16_t *text = scanner.text;
    std::vector<OpenElement> open(8); // [0] the document, [1..depth] the open elements, outermost first
    NodeToken token;
    int depth = 0;
    int root = 0;

    auto nameOf = [&](const OpenElement &tag) {
        return std::u16string_view(text + tag.nameStart, static_cast<size_t>(tag.nameLength));
    };
    auto markProblem = [&]() {
        Record(0).flags |= DOC_HAS_ERRORS;
        Record(open[static_cast<size_t>(depth)].element).flags |= ELEM_ILL_FORMED;
    };
    // Ends open elements without an end tag until only `keep` stay open; their
    // children move up beside them. `endTag` tells that a mismatched end tag,
    // the scanner's token, caused it.
    auto unwind = [&](int keep, bool endTag) {
        Record(0).flags |= DOC_HAS_ERRORS;
        while (depth > keep) {
            const OpenElement &ended = open[static_cast<size_t>(depth)];
            OpenElement &parent = open[static_cast<size_t>(depth) - 1];
            const int e = ended.element;
            const int p = parent.element;
            ElementEntry &element = Record(e);
            element.endTagLength = 0;
            element.length = element.startTagLength;
            element.flags |= ELEM_UNENDED;
            if (element.flags & ELEM_ILL_FORMED) {
                element.flags &= ~ELEM_ILL_FORMED;
                Record(p).flags |= ELEM_ILL_FORMED;
            }
            if (ended.firstChild != 0) {
                element.nextSibling = ended.firstChild;
                Record(ended.firstChild).prevSibling = e;
                for (int child = ended.firstChild; child != 0; child = Record(child).nextSibling)
                    Record(child).parent = p;
                Record(parent.firstChild).prevSibling = ended.lastChild;
                parent.lastChild = ended.lastChild;
                element.firstChild = 0;
            }
            if (statusText.empty()) {
                const std::u16string name(nameOf(ended));
                if (endTag) {
                    statusText = u"End tag '" + TokenText(scanner) + u"' at offset ";
                    AppendDecimal(statusText, scanner.tokenStart);
                    statusText += u" does not match start tag '" + name + u"' at offset ";
                    AppendDecimal(statusText, element.start);
                } else {
                    statusText = u"Element '" + name + u"' at offset ";
                    AppendDecimal(statusText, element.start);
                    AppendAscii(statusText, " not ended");
                }
            }
            --depth;
        }
    };

    for (;;) {
        const int kind = NextNodeForIndex(scanner, token);
        if (kind == NODE_ELEMENT) {
            if (elementCount == capacity && !Reserve(0)) {
                markProblem();
                if (statusText.empty()) {
                    statusText = u"Out of memory at offset ";
                    AppendDecimal(statusText, token.start);
                }
                if (depth > 0)
                    unwind(0, false);
                break;
            }
            const int e = elementCount++;
            if (root == 0)
                root = e;
            OpenElement &parent = open[static_cast<size_t>(depth)];
            ElementEntry &element = Record(e);
            element = ElementEntry{};
            element.parent = parent.element;
            if (parent.firstChild != 0) {
                Record(parent.lastChild).nextSibling = e;
                element.prevSibling = parent.lastChild;
                Record(parent.firstChild).prevSibling = e;
            } else {
                Record(parent.element).firstChild = parent.firstChild = e;
                element.prevSibling = e;
            }
            parent.lastChild = e;
            element.level = depth;
            element.start = token.start;
            element.startTagLength = token.length;
            if (token.tokenFlags & EMPTY_ELEMENT) {
                element.length = token.length;
            } else {
                ++depth;
                if (open.size() <= static_cast<size_t>(depth))
                    open.resize(2 * open.size());
                const int nameLength = scanner.tokenEnd - scanner.tokenStart + 1;
                open[static_cast<size_t>(depth)] = OpenElement{e, scanner.tokenStart, nameLength, 0, 0};
            }
        } else if (kind == NODE_END_TAG) {
            int match = depth;
            while (match > 0 && !NameMatches(scanner, nameOf(open[static_cast<size_t>(match)])))
                --match;
            if (match == 0) {
                markProblem();
                if (statusText.empty()) {
                    statusText = u"No start tag for end tag '" + TokenText(scanner) + u"' at offset ";
                    AppendDecimal(statusText, token.start);
                }
                continue;
            }
            ElementEntry &closed = Record(open[static_cast<size_t>(match)].element);
            closed.length = token.start + token.length - closed.start;
            closed.endTagLength = token.length;
            if (depth > match)
                unwind(match, true);
            --depth;
        } else if (kind == NODE_ERROR) {
            markProblem();
            if (statusText.empty())
                statusText = token.name;
        } else if (kind == NODE_END_OF_TEXT) {
            if (depth > 0)
                unwind(0, false);
            break;
        }
    }
    return root;
}
