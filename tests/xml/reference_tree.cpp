// The reference tree model. It reads the nodes with the index's own scanner,
// since the scanner is not what it checks, but compares names and keeps the
// tree its own way: a stack searched from the innermost element, and lists of
// children that are copied when an element ends without an end tag.
#include "reference_tree.h"

#include <vector>

#include "parse_problem.h"
#include "test_text.h"
#include "text_scanner.h"

namespace {

// The record's own fields; its links are derived from the lists at the end.
struct Element {
    // The links in here stay unset while scanning; ReferenceTree fills them in a copy once the
    // lists are final.
    ElementEntry record{};
    NameSpan name;
    // Indices into ReferenceBuilder::elements, in document order.
    std::vector<int> children;
};

// The token closes the name when they agree unit for unit (ASCII letters
// without regard to case when asked) and the name then ends or goes on with
// one of " =/[]".
bool Closes(const char16_t *text, const TextScanner &scanner, NameSpan name, bool ignoreCase)
{
    // tokenEnd is inclusive, so an empty token has tokenEnd one below tokenStart and counts as 0
    // units.
    const int count = scanner.tokenEnd >= scanner.tokenStart ? scanner.tokenEnd - scanner.tokenStart + 1 : 0;
    if (count > name.length)
        return false;
    auto lower = [ignoreCase](char16_t c) { return ignoreCase && c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; };
    for (int k = 0; k < count; ++k)
        if (lower(text[scanner.tokenStart + k]) != lower(text[name.start + k]))
            return false;
    if (count == name.length)
        return true;
    // Here the token is a proper prefix of the name, so this index is still inside the name. A
    // name a[1] would be closed by the token a, because "[" follows the match.
    const char16_t after = text[name.start + count];
    return after == 0 || after == u' ' || after == u'=' || after == u'/' || after == u'[' || after == u']';
}

// Plays the scanner's nodes into elements, with a stack of those still open. Only the pointer to
// the text is kept, so the string must outlive the builder.
class ReferenceBuilder {
public:
    explicit ReferenceBuilder(const std::u16string &documentText) : text(documentText.c_str()) {}

    // An element's index here is also its record number in the output, so entries are appended and
    // not reordered.
    std::vector<Element> elements = std::vector<Element>(1); // [0] the document
    // Index 0 is not popped: EndTag pops only down to a match above it, and End stops at size 1.
    // That keeps open.back() valid everywhere.
    std::vector<int> open = {0};                             // [0] the document, innermost last
    ParseProblem first;

    // Keeps the first problem only; later ones still set flags but do not change the status line.
    void Note(const ParseProblem &problem)
    {
        if (first.status == STATUS_OK)
            first = problem;
    }
    // The mark goes to the innermost open element, which is the document itself when nothing else
    // is open.
    void MarkIllFormed(const ParseProblem &problem)
    {
        elements[0].record.flags |= DOC_HAS_ERRORS;
        elements[static_cast<size_t>(open.back())].record.flags |= ELEM_ILL_FORMED;
        Note(problem);
    }
    // The innermost open element ends without an end tag.
    void EndUnended()
    {
        elements[0].record.flags |= DOC_HAS_ERRORS;
        const int ended = open.back();
        open.pop_back();
        Element &element = elements[static_cast<size_t>(ended)];
        ElementEntry &record = element.record;
        // Without an end tag the element shrinks to its start tag, since what followed now belongs
        // to the parent.
        record.length = record.startTagLength;
        record.endTagLength = 0;
        record.flags |= ELEM_UNENDED;
        Element &parent = elements[static_cast<size_t>(open.back())];
        // The ill-formed content moves up with the children, so its mark moves to the parent too.
        if (record.flags & ELEM_ILL_FORMED) {
            record.flags &= ~ELEM_ILL_FORMED;
            parent.record.flags |= ELEM_ILL_FORMED;
        }
        // The ended element is already in the parent's list, so its children land right after it.
        // In <a><b><c/></a>, a first lists b; when b is ended, the list becomes b, c. The level of
        // c stays 2, as recorded at its start tag.
        parent.children.insert(parent.children.end(), element.children.begin(), element.children.end());
        element.children.clear();
    }
    void StartTag(const TextScanner &scanner, const NodeToken &token)
    {
        Element element;
        element.record.start = token.start;
        element.record.startTagLength = token.length;
        element.record.length = token.length;
        // The document on the stack is not counted, so a top-level element gets level 0.
        element.record.level = static_cast<int>(open.size()) - 1;
        element.name = NameSpan{scanner.tokenStart, scanner.tokenEnd - scanner.tokenStart + 1};
        const int index = static_cast<int>(elements.size());
        elements[static_cast<size_t>(open.back())].children.push_back(index);
        elements.push_back(element);
        // An empty element does not go on the stack, so it gets no children and its length stays
        // that of the tag.
        if (!(token.tokenFlags & EMPTY_ELEMENT))
            open.push_back(index);
    }
    void EndTag(const TextScanner &scanner, const NodeToken &token, bool ignoreCase)
    {
        // Searches outward from the innermost element. Reaching 0 means no open element has this
        // name, since the document cannot be closed by an end tag.
        size_t match = open.size() - 1;
        while (match > 0 && !Closes(text, scanner, elements[static_cast<size_t>(open[match])].name, ignoreCase))
            --match;
        const NameSpan endName{scanner.tokenStart, std::max(0, scanner.tokenEnd - scanner.tokenStart + 1)};
        if (match == 0) {
            // A stray end tag closes nothing; it only marks the element it stands in.
            MarkIllFormed(ParseProblem{STATUS_NO_START_TAG, token.start, endName});
            return;
        }
        const Element &innermost = elements[static_cast<size_t>(open.back())];
        // Must come before the loop below, which pops the innermost element named in the message.
        // However many elements are skipped, one problem is noted.
        if (open.size() - 1 > match)
            Note(ParseProblem{STATUS_END_TAG_MISMATCH, scanner.tokenStart, endName, innermost.record.start,
                              innermost.name});
        while (open.size() - 1 > match)
            EndUnended();
        // The matching element is now on top. Its length runs to the end of the end tag: in
        // <a>x</a > the end tag is 4+5, so the length is 9.
        ElementEntry &closed = elements[static_cast<size_t>(open.back())].record;
        closed.length = token.start + token.length - closed.start;
        closed.endTagLength = token.length;
        open.pop_back();
    }
    void End()
    {
        // Elements left open are reported once, by the innermost, and then ended from the inside
        // out. For <a><b> this leaves both a and b in the document's list.
        if (open.size() > 1) {
            const Element &innermost = elements[static_cast<size_t>(open.back())];
            Note(ParseProblem{STATUS_NOT_ENDED, innermost.record.start, innermost.name});
        }
        while (open.size() > 1)
            EndUnended();
    }

private:
    const char16_t *text;
};

// One line per record, in the order index:start+length/startTagLength/endTagLength, level, then
// parent, firstChild, nextSibling, prevSibling, and flags. Both public functions use it, so their
// results compare as plain strings.
std::string Describe(int index, const ElementEntry &e)
{
    std::string out = std::to_string(index) + ":" + std::to_string(e.start) + "+" + std::to_string(e.length) + "/" +
                      std::to_string(e.startTagLength) + "/" + std::to_string(e.endTagLength) + " L" +
                      std::to_string(e.level) + " " + std::to_string(e.parent) + "," + std::to_string(e.firstChild) +
                      "," + std::to_string(e.nextSibling) + "," + std::to_string(e.prevSibling) + " f" +
                      std::to_string(e.flags) + "\n";
    return out;
}

} // namespace

std::string ReferenceTree(const std::u16string &text, int docFlags)
{
    if (text.empty())
        return Describe(0, ElementEntry{}) + "Empty document";
    ReferenceBuilder builder(text);
    TextScanner scanner(text.c_str(), 0, docFlags);
    // One more than the text, so that the terminating zero of c_str() counts as readable.
    scanner.readableUnits = static_cast<int>(text.size()) + 1;
    const bool ignoreCase = (docFlags & DOC_IGNORE_CASE) != 0;
    NodeToken token;
    for (bool reading = true; reading;) {
        switch (NextNodeForIndex(scanner, token)) {
        case NODE_ELEMENT: builder.StartTag(scanner, token); break;
        case NODE_END_TAG: builder.EndTag(scanner, token, ignoreCase); break;
        case NODE_ERROR: builder.MarkIllFormed(token.problem); break;
        case NODE_END_OF_TEXT:
            builder.End();
            reading = false;
            break;
        // Text, comments and other nodes get no record and are skipped.
        default: break;
        }
    }

    // Records from the lists: the parent from the list an element is in, the
    // previous sibling of a first child is the last child.
    const std::vector<Element> &elements = builder.elements;
    std::vector<ElementEntry> records;
    for (const Element &element : elements)
        records.push_back(element.record);
    for (size_t i = 0; i < elements.size(); ++i) {
        ElementEntry &record = records[i];
        const std::vector<int> &children = elements[i].children;
        for (size_t k = 0; k < children.size(); ++k) {
            ElementEntry &child = records[static_cast<size_t>(children[k])];
            child.parent = static_cast<int>(i);
            child.nextSibling = k + 1 < children.size() ? children[k + 1] : 0;
            // For children 2, 3, 5 the next links are 3, 5, 0 and the previous links 5, 2, 3; an
            // only child is its own previous sibling.
            child.prevSibling = k > 0 ? children[k - 1] : children.back();
        }
        if (!children.empty() && i > 0)
            record.firstChild = children.front();
    }
    ElementEntry &document = records[0];
    document.length = static_cast<int>(text.size());
    const std::vector<int> &topLevel = elements[0].children;
    ParseProblem problem = builder.first;
    // The shape of the top level outranks anything noted while scanning. <a><b> ends with two
    // top-level elements, so it reports the root's sibling and not the missing end tag.
    if (topLevel.empty()) {
        problem = ParseProblem{STATUS_NO_ROOT};
    } else {
        document.firstChild = topLevel.front();
        if (topLevel.size() > 1)
            problem = ParseProblem{STATUS_ROOT_HAS_SIBLING};
    }
    std::string out;
    for (size_t i = 0; i < records.size(); ++i)
        out += Describe(static_cast<int>(i), records[i]);
    return out + Narrow(ParseProblemText(problem, text.c_str()));
}

std::string DescribeRecords(const XmlDocument &document)
{
    std::string out;
    for (int i = 0; i < document.elementCount; ++i)
        out += Describe(i, document.ElementAt(i));
    return out + Narrow(document.statusText);
}
