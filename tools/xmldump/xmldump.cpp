// xmldump FILE: loads FILE as the program loads its skin documents (DecodeFile,
// then BuildIndex only when that succeeded) and prints the load report, the
// result, the document flags and every element record. Developers read it to
// look inside a document; scripts may compare it, so the format stays stable.
#include <cstdio>
#include <cstring>
#include <string>

#include "convert_text.h"
#include "text_decoding.h"
#include "xml_document.h"

namespace {

// Double-quoted, with \" and \\ escaped and every unit outside printable
// ASCII written as \uXXXX in lower-case hex.
std::string Quoted(const std::u16string &text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(c >> shift) & 0xF];
        }
    }
    return out + "\"";
}

// The element's name as navigation reads it: ReadName just after its "<".
std::u16string ElementName(const XmlDocument &document, int element)
{
    TextScanner scanner(document.docText.c_str(), document.ElementAt(element).start + 1, document.docFlags);
    ReadName(scanner);
    return TokenText(scanner);
}

int Bit(int flags, int flag) { return (flags & flag) != 0 ? 1 : 0; }

std::u16string PathFromArgument(const char *argument)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(argument);
    const std::size_t count = std::strlen(argument);
    std::u16string path(ConvertText(u"UTF-16", u"UTF-8", bytes, count, nullptr, 0), u'\0');
    if (!path.empty())
        ConvertText(u"UTF-16", u"UTF-8", bytes, count, path.data(), path.size());
    return path;
}

void Dump(const XmlDocument &document, const char *result)
{
    std::printf("status: %s\n", Quoted(document.statusText).c_str());
    std::printf("result: %s\n", result);
    std::printf("docflags: 0x%x\n", static_cast<unsigned>(document.docFlags));
    const ElementEntry &root = document.ElementAt(0);
    std::printf("doc length=%d first=%d errors=%d ill=%d\n", root.length, root.firstChild,
                Bit(root.flags, DOC_HAS_ERRORS), Bit(root.flags, ELEM_ILL_FORMED));
    for (int i = 1; i < document.elementCount; ++i) {
        const ElementEntry &e = document.ElementAt(i);
        std::printf("%d level=%d parent=%d first=%d next=%d prev=%d start=%d length=%d stag=%d etag=%d unended=%d "
                    "ill=%d name=%s text=%s\n",
                    i, e.level, e.parent, e.firstChild, e.nextSibling, e.prevSibling, e.start, e.length,
                    e.startTagLength, e.endTagLength, Bit(e.flags, ELEM_UNENDED), Bit(e.flags, ELEM_ILL_FORMED),
                    Quoted(ElementName(document, i)).c_str(), Quoted(document.TextAt(i)).c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: xmldump FILE\n");
        return 2;
    }
    XmlDocument document;
    const char *result = "unread";
    if (DecodeFile(PathFromArgument(argv[1]), document.docText, &document.statusText, &document.docFlags))
        result = document.BuildIndex() ? "true" : "false";
    Dump(document, result);
    return 0;
}
