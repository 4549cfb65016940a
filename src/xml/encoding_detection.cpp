// Finding a file's encoding from its content: an encoding named in an XML
// declaration or an HTML meta element, and the check for valid UTF-8.
#include "text_decoding.h"

#include "text_scanner.h"
#include "xml_document.h"

namespace {

// In an HTML meta element's content value such as "text/html; charset=koi8-r",
// the name after "charset" and "=". The scanner's token is the value and its
// next stands where the attribute search left it, just after the value.
std::u16string CharsetOfContentValue(TextScanner &scanner)
{
    int valueEnd = scanner.next;
    scanner.next = scanner.tokenStart;
    while (scanner.next < valueEnd) {
        if (!ReadName(scanner))
            return {};
        if (!NameMatches(scanner, u"charset"))
            continue;
        if (!ReadName(scanner))
            return {};
        if (!NameMatches(scanner, u"="))
            continue;
        return ReadName(scanner) ? TokenText(scanner) : std::u16string();
    }
    return {};
}

// The charset of a meta element that says http-equiv="Content-Type". Sets
// stop when the search must end here (a Content-Type meta element was read).
std::u16string CharsetOfMetaElement(TextScanner &scanner, int nameStart, bool &stop)
{
    scanner.next = nameStart;
    if (!FindAttribute(scanner, u"http-equiv") || !NameMatches(scanner, u"Content-Type"))
        return {};
    stop = true;
    scanner.next = nameStart;
    if (!FindAttribute(scanner, u"content"))
        return {};
    return CharsetOfContentValue(scanner);
}

} // namespace

// Reads node by node from the start: an "xml" processing instruction before
// any tag gives its encoding; otherwise, when the first start tag is html,
// meta elements are read until the end tag of head.
std::u16string DeclaredEncoding(const std::u16string &text)
{
    TextScanner scanner(text.c_str(), 0, DOC_IGNORE_CASE);
    NodeToken node;
    bool htmlMode = false;
    for (;;) {
        int kind = NextNode(scanner, node);
        if (kind == NODE_END_OF_TEXT || kind == NODE_ERROR)
            return {};
        int kept = scanner.next;
        // No name read yet in this scan: nothing but other processing
        // instructions, comments and text came before.
        if (kind == NODE_PI && scanner.tokenStart == 0) {
            scanner.next = node.start + 2;
            ReadName(scanner);
            if (NameMatches(scanner, u"xml")) {
                scanner.next = node.start + 2;
                return FindAttribute(scanner, u"encoding") ? TokenText(scanner) : std::u16string();
            }
        } else if (kind == NODE_END_TAG) {
            scanner.next = node.start + 2;
            ReadName(scanner);
            if (NameMatches(scanner, u"head"))
                return {};
        } else if (kind == NODE_ELEMENT) {
            scanner.next = node.start + 1;
            ReadName(scanner);
            if (!htmlMode) {
                if (!NameMatches(scanner, u"html"))
                    return {};
                htmlMode = true;
            } else if (NameMatches(scanner, u"meta")) {
                bool stop = false;
                std::u16string charset = CharsetOfMetaElement(scanner, node.start + 1, stop);
                if (stop)
                    return charset;
            }
        }
        scanner.next = kept;
    }
}

// Follows the lead byte's bits only: a byte from 0x80 up leads one, two or
// three continuation bytes, each of which needs just its top bit set.
bool IsValidUtf8(const unsigned char *bytes, std::size_t count)
{
    std::size_t i = 0;
    while (i < count && bytes[i] != 0) {
        unsigned char lead = bytes[i];
        std::size_t continuations = 0;
        if (lead < 0x80)
            continuations = 0;
        else if ((lead & 0x20) == 0)
            continuations = 1;
        else if ((lead & 0x10) == 0)
            continuations = 2;
        else if ((lead & 0x08) == 0)
            continuations = 3;
        else
            return false;
        for (std::size_t k = 1; k <= continuations; ++k) {
            if (i + k >= count || (bytes[i + k] & 0x80) == 0)
                return false;
        }
        i += continuations + 1;
    }
    return true;
}
