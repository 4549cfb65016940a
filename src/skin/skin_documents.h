// The skin description files beside the executable and the lookup of one
// value in them.
#pragma once

#include <string>
#include <string_view>

#include "xml_document.h"

// The three skin description documents, in the order the program constructs
// them (and destroys them in reverse). Strings.xml is loaded like the others
// for the texts the window shows (see skin_texts.h).
struct SkinDocuments {
    XmlDocument skinsDocument;   // Skins.xml: file names of the four skin pictures
    XmlDocument stringsDocument; // Strings.xml
    XmlDocument buttonsDocument; // Buttons.xml: the three button descriptions
};

// Loads Skins.xml, Buttons.xml and Strings.xml from exeFolder (which ends in
// a path separator). A file that cannot be read, or is larger than
// SKIN_DOCUMENT_MAX_BYTES, leaves its document empty; one with parse errors
// is kept as far as it was parsed.
void LoadSkinDocuments(SkinDocuments &documents, const std::u16string &exeFolder);

// Text of the first element named item inside the group element named group
// (a child of the root, or a same-named group nested in it); empty if none.
// Moves the document's position.
std::u16string GetSkinItem(XmlDocument &document, std::u16string_view group, std::u16string_view item);

// The group of one language in the skin files: "LANG_" and the language's
// name, e.g. LANG_de, LANG_zh-Hans; MAIN holds the default (English).
std::u16string LanguageGroup(std::u16string_view language);

// GetSkinItem from the language's group, else from MAIN; empty if neither
// has a text for item.
std::u16string GetLocalizedSkinItem(XmlDocument &document, std::u16string_view language, std::u16string_view item);
