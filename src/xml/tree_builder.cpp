// The tree builder: one operation per scanner event. The element open at the
// top of the stack receives new children and takes the ill-formed marks; an
// end tag that matches an outer element, or the end of the text, ends the
// elements inside it without an end tag and moves their children up.
#include "tree_builder.h"

#include <vector>

namespace {

// An element open while the tree is built (the document at depth 0): where its
// name stands in the text, for matching end tags and for messages, and its
// first and last child so far, so that appending a child writes the records
// without first reading them.
struct OpenElement {
    int element = 0;
    NameSpan name;
    int firstChild = 0;
    int lastChild = 0;
};

NameSpan TokenSpan(const TextScanner &scanner)
{
    const int length = scanner.tokenEnd - scanner.tokenStart + 1;
    return NameSpan{scanner.tokenStart, length > 0 ? length : 0};
}

class TreeBuilder {
public:
    explicit TreeBuilder(ElementRecords &storage) : records(storage) {}

    // False when the element found no record; the build ends there.
    bool StartTag(const TextScanner &scanner, const NodeToken &token);
    void EndTag(const TextScanner &scanner, const NodeToken &token);
    // A node the scanner could not read.
    void MarkupError(const NodeToken &token) { MarkIllFormed(token.problem); }
    // Ends every element still open, as the end of the text does.
    void UnwindAtEnd();

    TreeBuildResult Result() const { return TreeBuildResult{root, elementCount, firstProblem}; }

private:
    std::u16string_view NameOf(const TextScanner &scanner, const OpenElement &tag) const
    {
        return std::u16string_view(scanner.text + tag.name.start, static_cast<size_t>(tag.name.length));
    }
    // Only the first problem reaches the status line.
    void NoteProblem(const ParseProblem &problem)
    {
        if (firstProblem.status == STATUS_OK)
            firstProblem = problem;
    }
    void MarkIllFormed(const ParseProblem &problem);
    void Unwind(int keep);

    ElementRecords &records;
    std::vector<OpenElement> open = std::vector<OpenElement>(8); // [0] the document, [1..depth] outermost first
    int depth = 0;
    int root = 0;
    int elementCount = 1;
    ParseProblem firstProblem;
};

bool TreeBuilder::StartTag(const TextScanner &scanner, const NodeToken &token)
{
    if (elementCount == records.Capacity() && !records.Grow()) {
        MarkIllFormed(ParseProblem{STATUS_OUT_OF_MEMORY, token.start});
        UnwindAtEnd();
        return false;
    }
    const int e = elementCount++;
    if (root == 0)
        root = e;
    OpenElement &parent = open[static_cast<size_t>(depth)];
    ElementEntry &element = records[e];
    element = ElementEntry{};
    element.parent = parent.element;
    if (parent.firstChild != 0) {
        records[parent.lastChild].nextSibling = e;
        element.prevSibling = parent.lastChild;
        records[parent.firstChild].prevSibling = e;
    } else {
        records[parent.element].firstChild = parent.firstChild = e;
        element.prevSibling = e;
    }
    parent.lastChild = e;
    element.level = depth;
    element.start = token.start;
    element.startTagLength = token.length;
    if (token.tokenFlags & EMPTY_ELEMENT) {
        element.length = token.length;
        return true;
    }
    ++depth;
    if (open.size() <= static_cast<size_t>(depth))
        open.resize(2 * open.size());
    open[static_cast<size_t>(depth)] = OpenElement{e, TokenSpan(scanner), 0, 0};
    return true;
}

// The end tag closes the innermost open element of its name; any open inside
// that one end here without an end tag.
void TreeBuilder::EndTag(const TextScanner &scanner, const NodeToken &token)
{
    int match = depth;
    while (match > 0 && !NameMatches(scanner, NameOf(scanner, open[static_cast<size_t>(match)])))
        --match;
    if (match == 0) {
        MarkIllFormed(ParseProblem{STATUS_NO_START_TAG, token.start, TokenSpan(scanner)});
        return;
    }
    ElementEntry &closed = records[open[static_cast<size_t>(match)].element];
    closed.length = token.start + token.length - closed.start;
    closed.endTagLength = token.length;
    if (depth > match) {
        const OpenElement &innermost = open[static_cast<size_t>(depth)];
        NoteProblem(ParseProblem{STATUS_END_TAG_MISMATCH, scanner.tokenStart, TokenSpan(scanner),
                                 records[innermost.element].start, innermost.name});
        Unwind(match);
    }
    --depth;
}

void TreeBuilder::UnwindAtEnd()
{
    if (depth == 0)
        return;
    const OpenElement &innermost = open[static_cast<size_t>(depth)];
    NoteProblem(ParseProblem{STATUS_NOT_ENDED, records[innermost.element].start, innermost.name});
    Unwind(0);
}

void TreeBuilder::MarkIllFormed(const ParseProblem &problem)
{
    records[0].flags |= DOC_HAS_ERRORS;
    records[open[static_cast<size_t>(depth)].element].flags |= ELEM_ILL_FORMED;
    NoteProblem(problem);
}

// Ends open elements without an end tag until only `keep` stay open; their
// children move up beside them, and an ill-formed mark moves to the parent.
void TreeBuilder::Unwind(int keep)
{
    records[0].flags |= DOC_HAS_ERRORS;
    while (depth > keep) {
        const OpenElement &ended = open[static_cast<size_t>(depth)];
        OpenElement &parent = open[static_cast<size_t>(depth) - 1];
        const int e = ended.element;
        const int p = parent.element;
        ElementEntry &element = records[e];
        element.endTagLength = 0;
        element.length = element.startTagLength;
        element.flags |= ELEM_UNENDED;
        if (element.flags & ELEM_ILL_FORMED) {
            element.flags &= ~ELEM_ILL_FORMED;
            records[p].flags |= ELEM_ILL_FORMED;
        }
        if (ended.firstChild != 0) {
            element.nextSibling = ended.firstChild;
            records[ended.firstChild].prevSibling = e;
            for (int child = ended.firstChild; child != 0; child = records[child].nextSibling)
                records[child].parent = p;
            records[parent.firstChild].prevSibling = ended.lastChild;
            parent.lastChild = ended.lastChild;
            element.firstChild = 0;
        }
        --depth;
    }
}

} // namespace

TreeBuildResult BuildTree(ElementRecords &records, TextScanner &scanner)
{
    TreeBuilder builder(records);
    scanner.next = 0;
    NodeToken token;
    for (;;) {
        switch (NextNodeForIndex(scanner, token)) {
        case NODE_ELEMENT:
            if (!builder.StartTag(scanner, token))
                return builder.Result();
            break;
        case NODE_END_TAG: builder.EndTag(scanner, token); break;
        case NODE_ERROR: builder.MarkupError(token); break;
        case NODE_END_OF_TEXT: builder.UnwindAtEnd(); return builder.Result();
        default: break; // the index records no other nodes
        }
    }
}
