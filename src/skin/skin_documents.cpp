#include "skin_documents.h"

#include "skin_limits.h"
#include "text_decoding.h"

namespace {

// Reads one file into a fresh document, so that nothing of an earlier load
// (an index over text that is no longer there) can outlive it. A file above
// the size limit is left unread, as a missing one.
void LoadDocument(XmlDocument &document, const std::u16string &path)
{
    document = XmlDocument();
    if (DecodeFile(path, document.docText, &document.statusText, &document.docFlags, SKIN_DOCUMENT_MAX_BYTES)) {
        // A document with parse errors is used as far as it was parsed.
        document.BuildIndex();
    }
}

} // namespace

void LoadSkinDocuments(SkinDocuments &documents, const std::u16string &exeFolder)
{
    LoadDocument(documents.skinsDocument, exeFolder + u"Skins.xml");
    LoadDocument(documents.buttonsDocument, exeFolder + u"Buttons.xml");
    LoadDocument(documents.stringsDocument, exeFolder + u"Strings.xml");
}

// The first SeekChild enters the root and searches its children; when the
// group found lacks the item, the next SeekChild searches that group's own
// children for a nested group of the same name. Each round descends one
// level, so the search ends at the deepest nested group.
std::u16string GetSkinItem(XmlDocument &document, std::u16string_view group, std::u16string_view item)
{
    document.Rewind();
    while (document.SeekChild(group)) {
        document.Descend();
        if (document.SeekChild(item))
            return document.ChildText();
    }
    return {};
}

std::u16string LanguageGroup(std::u16string_view language) { return u"LANG_" + std::u16string(language); }

std::u16string GetLocalizedSkinItem(XmlDocument &document, std::u16string_view language, std::u16string_view item)
{
    std::u16string text = GetSkinItem(document, LanguageGroup(language), item);
    return text.empty() ? GetSkinItem(document, u"MAIN", item) : text;
}
