// Arbitrary bytes through the whole XML reader: decoding from a file, the
// index, navigation of every element, element text and the attribute search.
// The same bytes are also parsed directly as UTF-16 units, so that the scanner
// sees every unit value and not only what a decoder produces.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text_decoding.h"
#include "xml_document.h"
#include "utf8_text.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The index must describe a tree inside the text: links in range, every
// child pointing back to its parent, extents inside the document.
void CheckIndex(const XmlDocument &document)
{
    const int count = document.elementCount;
    const int size = static_cast<int>(document.docText.size());
    Require(count >= 1 && count <= document.Capacity());
    for (int e = 1; e < count; ++e) {
        const ElementEntry &entry = document.ElementAt(e);
        Require(entry.start >= 0 && entry.startTagLength > 0 && entry.length >= entry.startTagLength);
        Require(entry.start + entry.length <= size);
        Require(entry.parent >= 0 && entry.parent < e);
        Require(entry.firstChild >= 0 && entry.firstChild < count);
        Require(entry.nextSibling >= 0 && entry.nextSibling < count);
        Require(entry.prevSibling > 0 && entry.prevSibling < count);
    }
    for (int e = 0; e < count; ++e) {
        int steps = 0;
        for (int child = document.ElementAt(e).firstChild; child != 0; child = document.ElementAt(child).nextSibling) {
            Require(document.ElementAt(child).parent == e);
            Require(++steps < count);
        }
    }
}

// Visits every element by position: its children one by one, by any name and
// by the name of the first child, and the attribute search over its tag.
void Navigate(XmlDocument &document)
{
    const char16_t *text = document.docText.c_str();
    for (int e = 1; e < document.elementCount; ++e) {
        const ElementEntry &entry = document.ElementAt(e);
        (void)document.TextAt(e);

        TextScanner scanner(text, entry.start + 1, document.docFlags);
        ReadName(scanner);
        const std::u16string name = TokenText(scanner);
        TextScanner attributes(text, entry.start + 1, document.docFlags);
        if (FindAttribute(attributes, u"a"))
            (void)TokenText(attributes);
        TextScanner declaration(text, entry.start + 1, document.docFlags);
        if (FindAttribute(declaration, u"encoding"))
            (void)TokenText(declaration);

        document.Rewind();
        document.currentPos = e;
        document.parentPos = entry.parent;
        document.nodeKind = NODE_ELEMENT;
        while (document.SeekChild())
            (void)document.ChildText();
        document.Descend();
        document.SeekSibling(name);
        document.Rewind();
        while (document.SeekChild(name))
            document.Descend();
    }
    document.Rewind();
    while (document.SeekSibling()) {}
}

void ParseAndNavigate(XmlDocument &document)
{
    document.BuildIndex();
    CheckIndex(document);
    Navigate(document);
}

std::string TempPath()
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/fuzz_xml_" + std::to_string(getpid()) + ".xml";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    static const std::string path = TempPath();
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    XmlDocument decoded;
    if (DecodeFile(Utf8ToUtf16(path), decoded.docText, &decoded.statusText, &decoded.docFlags)) {
        ParseAndNavigate(decoded);
        (void)DeclaredEncoding(decoded.docText);
        (void)DecodeEntities(decoded.docText.c_str(), -1);
    }

    XmlDocument raw;
    raw.docText.assign(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2)
        raw.docText[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    raw.docFlags = size > 0 && (data[0] & 1) ? DOC_IGNORE_CASE : 0;
    ParseAndNavigate(raw);
    (void)DecodeEntities(raw.docText.c_str(), static_cast<int>(raw.docText.size()));
    return 0;
}
