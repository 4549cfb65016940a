// Parsing into the element index: the size and storage checks, the tree
// builder's pass, the checks of the root, and the status line made from the
// problem found.
#include "xml_document.h"

#include <utility>

#include "reader_limits.h"
#include "tree_builder.h"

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
    records = std::move(other.records);
    other.Rewind();
    other.elementCount = 0;
    return *this;
}

const ElementEntry &XmlDocument::ElementAt(int index) const
{
    static const ElementEntry none{};
    if (index < 0 || index >= elementCount)
        return none;
    return records[index];
}

// statusText holds the load report when this starts; the problem's sentence
// follows it after a blank.
bool XmlDocument::BuildIndex()
{
    const std::u16string loadReport = statusText;
    Rewind();
    const ParseProblem problem = IndexText();
    Rewind();
    const std::u16string problemText = ParseProblemText(problem, docText.c_str());
    statusText = loadReport.empty() || problemText.empty() ? loadReport + problemText : loadReport + u" " + problemText;
    return problem.status == STATUS_OK;
}

// Writes the records for docText. A document must have exactly one top-level
// element; that check overrides any problem met on the way.
ParseProblem XmlDocument::IndexText()
{
    elementCount = 0;
    // Offsets are ints: a longer text cannot be indexed.
    const bool fits = docText.size() <= CurrentReaderLimits().maxDocumentUnits;
    const int n = fits ? static_cast<int>(docText.size()) : 0;
    if (!fits || !records.Reserve(n / 64 + 8)) {
        if (records.Capacity() > 0) {
            elementCount = 1;
            records[0] = ElementEntry{};
        }
        return ParseProblem{fits ? STATUS_NO_INDEX_MEMORY : STATUS_DOCUMENT_TOO_LARGE};
    }
    elementCount = 1;
    records[0] = ElementEntry{};
    if (n == 0)
        return ParseProblem{STATUS_EMPTY_DOCUMENT};

    TextScanner scanner(docText.c_str(), 0, docFlags);
    scanner.readableUnits = n + 1;
    const TreeBuildResult tree = BuildTree(records, scanner);
    elementCount = tree.elementCount;
    records[0].length = n;
    if (tree.root == 0)
        return ParseProblem{STATUS_NO_ROOT};
    records[0].firstChild = tree.root;
    if (records[tree.root].nextSibling != 0)
        return ParseProblem{STATUS_ROOT_HAS_SIBLING};
    return tree.firstProblem;
}
