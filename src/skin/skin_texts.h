// The window's texts from Strings.xml in one language.
#pragma once

#include "texts.h"
#include "xml_document.h"

#include <string_view>

// Sets every key of BUILT_IN_TEXTS that Strings.xml (document) gives a text
// for in language, or else in MAIN; keys it has no text for keep the
// built-in English. An empty or damaged document changes nothing.
void LoadTexts(Texts &texts, XmlDocument &document, std::u16string_view language);
