/*
 * Looks up every built-in key in the document; Set drops empty results.
 */
#include "skin_texts.h"

#include "skin_documents.h"

void LoadTexts(Texts &texts, XmlDocument &document, std::u16string_view language)
{
    for (const BuiltInTextEntry &entry : BUILT_IN_TEXTS)
        texts.Set(entry.key, GetLocalizedSkinItem(document, language, entry.key));
}
