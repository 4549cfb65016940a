// The read side of XmlDocument: moving the position, element text, and the
// attribute search over a start tag. Names are re-read from the text each time.
#include "xml_document.h"

void XmlDocument::Rewind()
{
    parentPos = currentPos = childPos = 0;
    nodeKind = nodeOffset = nodeLength = 0;
}

// The name starts one unit after the "<" that the record's start points to; ReadName makes it the
// scanner's token, which NameMatches then compares. Passing docFlags keeps the comparison to the
// document's own case rule.
bool XmlDocument::ElementNameMatches(int element, std::u16string_view name) const
{
    TextScanner scanner(docText.c_str(), ElementAt(element).start + 1, docFlags);
    ReadName(scanner);
    return NameMatches(scanner, name);
}

// The first element from `first` along the sibling chain whose name matches;
// an empty name takes the first one. 0 when none does.
int XmlDocument::FindCandidate(int first, std::u16string_view name) const
{
    if (name.empty())
        return first;
    for (int candidate = first; candidate != 0; candidate = ElementAt(candidate).nextSibling)
        if (ElementNameMatches(candidate, name))
            return candidate;
    return 0;
}

bool XmlDocument::SeekSibling(std::u16string_view name)
{
    // With currentPos 0 the search starts at the first child of parentPos: the root after Rewind,
    // or the first child of the element just left when Descend ran with no child selected. A
    // search that finds nothing leaves the position as it was.
    const int first = currentPos != 0 ? ElementAt(currentPos).nextSibling : ElementAt(parentPos).firstChild;
    const int found = FindCandidate(first, name);
    if (found == 0)
        return false;
    currentPos = found;
    parentPos = ElementAt(found).parent;
    childPos = 0;
    nodeOffset = nodeLength = 0;
    nodeKind = NODE_ELEMENT;
    return true;
}

bool XmlDocument::SeekChild(std::u16string_view name)
{
    // After Rewind no element is current, so the first top-level one is made current here. It
    // stays current even when the search for a child then fails.
    if (currentPos == 0)
        SeekSibling();
    // The search goes on behind the selected child: with children a, b, c and b selected, asking
    // for a finds nothing until SeekSibling, Descend or Rewind clears childPos.
    const int first = childPos != 0 ? ElementAt(childPos).nextSibling : ElementAt(currentPos).firstChild;
    const int found = FindCandidate(first, name);
    if (found == 0)
        return false;
    childPos = found;
    currentPos = ElementAt(found).parent;
    parentPos = ElementAt(currentPos).parent;
    nodeOffset = nodeLength = 0;
    nodeKind = currentPos != 0 ? NODE_ELEMENT : 0;
    return true;
}

void XmlDocument::Descend()
{
    if (currentPos == 0 || nodeKind != NODE_ELEMENT)
        return;
    parentPos = currentPos;
    currentPos = childPos;
    childPos = 0;
    nodeOffset = nodeLength = 0;
    nodeKind = currentPos != 0 ? NODE_ELEMENT : 0;
}

std::u16string XmlDocument::ChildText() const { return TextAt(childPos); }

std::u16string XmlDocument::TextAt(int element) const
{
    if (element < 0 || element >= elementCount)
        return {};
    const ElementEntry &entry = ElementAt(element);
    // The two lengths are equal for an empty-element tag and for an element ended without an end
    // tag, which the tree builder cuts back to its start tag. Neither has content of its own.
    if (entry.firstChild != 0 || entry.startTagLength == entry.length)
        return {};
    // For "<a>hi</a>" at offset 0 the start tag takes 3 units, the end tag 4 and the element 9, so
    // the content starts at 3 and is 9 - 3 - 4 = 2 units long.
    const int contentStart = entry.start + entry.startTagLength;
    const int contentLength = entry.length - entry.startTagLength - entry.endTagLength;
    if (contentLength <= 0)
        return {};

    const char16_t *text = docText.c_str();
    if (std::u16string_view(text + contentStart, static_cast<size_t>(contentLength)).find(u'<') ==
        std::u16string_view::npos)
        return DecodeEntities(text + contentStart, contentLength);

    // Markup inside: keep text and CDATA, drop blanks, comments, instructions and errors.
    std::u16string result;
    const int contentEnd = contentStart + contentLength;
    TextScanner scanner(text, contentStart, docFlags);
    NodeToken token;
    while (scanner.next < contentEnd) {
        const int kind = NextNode(scanner, token);
        if (kind == NODE_END_OF_TEXT)
            break; // a NUL inside the content
        if (kind == NODE_TEXT) {
            result += DecodeEntities(text + token.start, token.length);
        } else if (kind == NODE_CDATA && token.length > 12) {
            // "<![CDATA[" takes 9 units and "]]>" 3, so a section of 15 units yields 3 and one of
            // 12 is empty. Its characters are appended as they stand, because references are not
            // decoded inside CDATA.
            result.append(text + token.start + 9, static_cast<size_t>(token.length - 12));
        }
    }
    return result;
}

namespace {

// Reads one attribute-search token at scanner.next (blanks already passed).
void ReadAttributeToken(TextScanner &scanner, bool afterEquals)
{
    const char16_t *text = scanner.text;
    const int from = scanner.next;
    const char16_t first = text[from];
    if (first == u'"' || first == u'\'') {
        int i = from + 1;
        while (text[i] != 0 && text[i] != first)
            ++i;
        // The token leaves out the quotes and tokenEnd is inclusive, so an empty value has
        // tokenEnd one below tokenStart. Without a closing quote, next stays on the NUL and cannot
        // run past the text.
        scanner.tokenStart = from + 1;
        scanner.tokenEnd = i - 1;
        scanner.next = text[i] != 0 ? i + 1 : i;
        scanner.scanFlags |= TOKEN_QUOTED;
        return;
    }
    scanner.scanFlags &= ~TOKEN_QUOTED;
    // A value runs up to a blank or ">"; a name also stops at "=", "/" and "?".
    const std::u16string_view stops = afterEquals ? std::u16string_view(u" \t\n\r>") : u"= \t\n\r>/?";
    int i = from;
    while (text[i] != 0 && stops.find(text[i]) == std::u16string_view::npos)
        ++i;
    // A stop character at the very start becomes a token of one unit. FindAttribute recognises "="
    // and ">" by this, and its loop moves forward on each token.
    if (i == from)
        ++i;
    scanner.tokenStart = from;
    scanner.tokenEnd = i - 1;
    scanner.next = i;
}

} // namespace

// Reads token by token: the first name is the element's own and is passed over, and a later name
// that matches is only remembered, since the token after it shows whether a value follows. In "<a
// x="7">" with next at 1, x matches at 3, "=" follows, and the token returned is the 7 at offset
// 6.
bool FindAttribute(TextScanner &scanner, std::u16string_view name)
{
    const char16_t *text = scanner.text;
    bool ownNamePassed = false;
    bool matched = false;
    bool afterEquals = false;
    int matchEnd = 0;

    // The result is the matched name when it has no value.
    auto takeMatchedName = [&]() {
        scanner.tokenStart = scanner.matchFrom + scanner.matchSkip;
        scanner.tokenEnd = matchEnd;
        scanner.next = matchEnd + 1;
        return true;
    };

    for (;;) {
        const int origin = scanner.next;
        int skip = 0;
        while (IsBlank(text[origin + skip]))
            ++skip;
        scanner.next = origin + skip;
        if (text[scanner.next] == 0) {
            if (!matched)
                return false;
            return afterEquals ? true : takeMatchedName(); // after "=" the token stays the "="
        }

        const bool quoted = text[scanner.next] == u'"' || text[scanner.next] == u'\'';
        ReadAttributeToken(scanner, afterEquals);
        const char16_t lead = text[scanner.tokenStart];

        // This test comes before those on lead, so that a value starting with "/" or ">" does not
        // end the search. The value of another attribute is dropped here without being compared,
        // so b="x" is not taken for an attribute x.
        if (afterEquals) {
            if (matched)
                return true;
            afterEquals = false;
        } else if (quoted) {
            if (matched)
                return takeMatchedName();
        } else if (lead == u'=') {
            afterEquals = true;
        } else if (lead == u'>' || lead == u'/' || lead == u'?') {
            scanner.next = origin;
            return matched ? takeMatchedName() : false;
        } else if (matched) {
            return takeMatchedName();
        } else if (!ownNamePassed) {
            ownNamePassed = true;
        } else if (NameMatches(scanner, name)) {
            matched = true;
            matchEnd = scanner.tokenEnd;
            scanner.matchFrom = origin;
            scanner.matchSkip = skip;
        }
    }
}
