// The tree builder: one operation per scanner event. The element open at the
// top of the stack receives new children and takes the ill-formed marks; an
// end tag that matches an outer element, or the end of the text, ends the
// elements inside it without an end tag and moves their children up.
//
// Every step costs time in proportion to the markup it reads, so that no
// shape of document makes the build slower than linear: an end tag that
// closes no open element is answered from the trie of open names instead of
// a walk over all of them, and the children of ended elements take their new
// parent once, not once for every level they move up.
#include "tree_builder.h"

#include <vector>

#include "open_names.h"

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
    TreeBuilder(ElementRecords &storage, const TextScanner &scanner)
        : records(storage), openNames((scanner.scanFlags & DOC_IGNORE_CASE) != 0)
    {}

    // False when the element found no record; the build ends there.
    bool StartTag(const TextScanner &scanner, const NodeToken &token);
    void EndTag(const TextScanner &scanner, const NodeToken &token);
    // A node the scanner could not read.
    void MarkupError(const NodeToken &token) { MarkIllFormed(token.problem); }
    // Ends every element still open, as the end of the text does.
    void UnwindAtEnd(const TextScanner &scanner);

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
    // The depth of the innermost open element the scanner's end tag closes, 0 for none.
    int ClosedDepth(const TextScanner &scanner);
    void Unwind(const TextScanner &scanner, int keep);
    // Takes the innermost element off the stack.
    void Pop(const TextScanner &scanner);

    ElementRecords &records;
    std::vector<OpenElement> open = std::vector<OpenElement>(8); // [0] the document, [1..depth] outermost first
    int depth = 0;
    // open[1..named] are in openNames: those an end tag that closed nothing
    // was compared with. Well-formed markup closes the innermost element and
    // never fills the trie.
    OpenNames openNames;
    int named = 0;
    int root = 0;
    int elementCount = 1;
    ParseProblem firstProblem;
};

bool TreeBuilder::StartTag(const TextScanner &scanner, const NodeToken &token)
{
    if (elementCount == records.Capacity() && !records.Grow()) {
        MarkIllFormed(ParseProblem{STATUS_OUT_OF_MEMORY, token.start});
        UnwindAtEnd(scanner);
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
    const int match = ClosedDepth(scanner);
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
        Unwind(scanner, match);
    }
    Pop(scanner);
}

// The elements opened since the last end tag that closed nothing are compared
// one by one from the innermost; each compared but not closed joins the trie,
// so it is compared at most once before it is closed. The trie says whether an
// element in it is closed, and only then are they compared, down to the one
// closed: every element compared is then closed or ended.
int TreeBuilder::ClosedDepth(const TextScanner &scanner)
{
    for (int level = depth; level > named; --level)
        if (NameMatches(scanner, NameOf(scanner, open[static_cast<size_t>(level)])))
            return level;
    const int tokenLength = scanner.tokenEnd - scanner.tokenStart + 1;
    const std::u16string_view token(scanner.text + scanner.tokenStart,
                                    static_cast<size_t>(tokenLength > 0 ? tokenLength : 0));
    if (named > 0 && openNames.AnyClosedBy(token))
        for (int level = named; level > 0; --level)
            if (NameMatches(scanner, NameOf(scanner, open[static_cast<size_t>(level)])))
                return level;
    for (; named < depth; ++named)
        openNames.Add(NameOf(scanner, open[static_cast<size_t>(named) + 1]));
    return 0;
}

void TreeBuilder::Pop(const TextScanner &scanner)
{
    if (named == depth) {
        openNames.Remove(NameOf(scanner, open[static_cast<size_t>(depth)]));
        --named;
    }
    --depth;
}

void TreeBuilder::UnwindAtEnd(const TextScanner &scanner)
{
    if (depth == 0)
        return;
    const OpenElement &innermost = open[static_cast<size_t>(depth)];
    NoteProblem(ParseProblem{STATUS_NOT_ENDED, records[innermost.element].start, innermost.name});
    Unwind(scanner, 0);
}

void TreeBuilder::MarkIllFormed(const ParseProblem &problem)
{
    records[0].flags |= DOC_HAS_ERRORS;
    records[open[static_cast<size_t>(depth)].element].flags |= ELEM_ILL_FORMED;
    NoteProblem(problem);
}

// Ends open elements without an end tag until only `keep` stay open; their
// children move up beside them, and an ill-formed mark moves to the parent.
// All of them end up children of the element at `keep`: each list of children
// still ends with the next ended element, so one walk over the lists writes
// every new parent, and the lists are then joined a level at a time.
void TreeBuilder::Unwind(const TextScanner &scanner, int keep)
{
    records[0].flags |= DOC_HAS_ERRORS;
    const int heir = open[static_cast<size_t>(keep)].element;
    for (int level = keep + 1; level <= depth; ++level)
        for (int child = open[static_cast<size_t>(level)].firstChild; child != 0; child = records[child].nextSibling)
            records[child].parent = heir;
    while (depth > keep) {
        const OpenElement &ended = open[static_cast<size_t>(depth)];
        OpenElement &parent = open[static_cast<size_t>(depth) - 1];
        const int e = ended.element;
        ElementEntry &element = records[e];
        element.endTagLength = 0;
        element.length = element.startTagLength;
        element.flags |= ELEM_UNENDED;
        if (element.flags & ELEM_ILL_FORMED) {
            element.flags &= ~ELEM_ILL_FORMED;
            records[parent.element].flags |= ELEM_ILL_FORMED;
        }
        if (ended.firstChild != 0) {
            element.nextSibling = ended.firstChild;
            records[ended.firstChild].prevSibling = e;
            records[parent.firstChild].prevSibling = ended.lastChild;
            parent.lastChild = ended.lastChild;
            element.firstChild = 0;
        }
        Pop(scanner);
    }
}

} // namespace

TreeBuildResult BuildTree(ElementRecords &records, TextScanner &scanner)
{
    TreeBuilder builder(records, scanner);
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
        case NODE_END_OF_TEXT: builder.UnwindAtEnd(scanner); return builder.Result();
        default: break; // the index records no other nodes
        }
    }
}
