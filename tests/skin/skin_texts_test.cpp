// The window's texts: the built-in English, and Strings.xml read in one
// language, including files that are missing, empty, not XML, in UTF-16,
// cut short or holding very long texts; and the shipped Strings.xml.
#include "language.h"
#include "skin_documents.h"
#include "skin_texts.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keys and language names are ASCII.
std::string Ascii(std::u16string_view text) { return std::string(text.begin(), text.end()); }

std::u16string DataFolder(const std::string &name)
{
    return Utf8ToUtf16(std::string(Q7N0_TEST_DATA) + "/" + name + "/");
}

Texts LoadFrom(const std::u16string &folder, std::u16string_view language)
{
    SkinDocuments documents;
    LoadSkinDocuments(documents, folder);
    Texts texts;
    LoadTexts(texts, documents.stringsDocument, language);
    return texts;
}

// With no Strings.xml at all the window says what it always said.
TEST(Texts, BuiltInEnglishIsTodaysText)
{
    const Texts texts;
    EXPECT_EQ(texts.Get(KEY_TITLE), u"Q7N0 FW Update");
    EXPECT_EQ(texts.Get(KEY_STATUS_READY), u"Click update to begin");
    EXPECT_EQ(texts.Get(KEY_STATUS_UPDATING), u"Updating");
    EXPECT_EQ(texts.Get(KEY_STATUS_FINISHED), u"Finish!!!");
    EXPECT_EQ(texts.Get(KEY_STATUS_FAILED), u"Update failed");
    EXPECT_EQ(texts.Get(KEY_WRONG_DEVICE), u"Please plug in correct device model");
    EXPECT_EQ(texts.Get(KEY_STATUS_FIRMWARE_NOT_FOUND), u"Firmware file not found");
    EXPECT_EQ(texts.Get(KEY_STATUS_FIRMWARE_DAMAGED), u"Firmware file is damaged");
    EXPECT_EQ(texts.Get(KEY_STATUS_FIRMWARE_TOO_LARGE), u"Firmware file is too large");
    EXPECT_EQ(texts.Get(KEY_STATUS_BUSY), u"Update in progress, please wait");
    EXPECT_EQ(texts.Get(KEY_FIRMWARE_LABEL), u"FW_V10");
    EXPECT_EQ(texts.Get(KEY_VERSION_CAPTION), u"Q7N0 Current FW: V");
    // Tooltips have no built-in text: Buttons.xml gives them.
    EXPECT_EQ(texts.Get(KEY_TIP_UPDATE), u"");
    EXPECT_EQ(texts.Get(u"NO_SUCH_KEY"), u"");
}

TEST(Texts, SetKeepsKnownKeysAndNonEmptyTexts)
{
    Texts texts;
    texts.Set(KEY_STATUS_UPDATING, u"Wird aktualisiert");
    texts.Set(KEY_STATUS_FINISHED, u"");
    texts.Set(u"NO_SUCH_KEY", u"ignored");
    EXPECT_EQ(texts.Get(KEY_STATUS_UPDATING), u"Wird aktualisiert");
    EXPECT_EQ(texts.Get(KEY_STATUS_FINISHED), u"Finish!!!");
    EXPECT_EQ(texts.Get(u"NO_SUCH_KEY"), u"");
}

struct FileCase {
    const char *label;
    const char *folder; // under data/strings
    std::u16string_view language;
    std::u16string_view key;
    std::u16string expected;
};

const FileCase kFiles[] = {
    {"missing file", "no_such_folder", u"de", KEY_STATUS_READY, u"Click update to begin"},
    {"empty file", "empty", u"de", KEY_STATUS_READY, u"Click update to begin"},
    {"not XML", "not_xml", u"de", KEY_TITLE, u"Q7N0 FW Update"},
    {"UTF-16: the language's text", "utf16", u"de", KEY_STATUS_READY, u"Zum Starten auf „Aktualisieren“ klicken"},
    {"UTF-16: a text only MAIN has", "utf16", u"de", KEY_TITLE, u"Titel aus MAIN"},
    {"UTF-16: a text neither has", "utf16", u"de", KEY_STATUS_UPDATING, u"Updating"},
    {"UTF-16: another language reads MAIN", "utf16", u"fr", KEY_STATUS_READY, u"Click update to begin"},
    {"cut short: the reader keeps nothing", "damaged", u"ja", KEY_STATUS_READY, u"Click update to begin"},
    {"stray end tag: read as far as parsed", "stray_end_tag", u"ja", KEY_STATUS_READY, u"開始"},
    {"stray end tag: and beyond it", "stray_end_tag", u"ja", KEY_STATUS_UPDATING, u"更新中"},
    {"references decoded", "entities", u"fr", KEY_STATUS_FINISHED, u"Terminé\u00a0!"},
    {"a tooltip", "entities", u"fr", KEY_TIP_CANCEL, u"Fermer & quitter"},
    {"no tooltip: empty, Buttons.xml's stays", "entities", u"fr", KEY_TIP_UPDATE, u""},
};

TEST(LoadTexts, Files)
{
    for (const FileCase &c : kFiles) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(LoadFrom(DataFolder(std::string("strings/") + c.folder), c.language).Get(c.key), c.expected);
    }
}

// A text thousands of characters long is kept whole; the window cuts it
// to its area when it draws it.
TEST(LoadTexts, LongTextIsKeptWhole)
{
    const std::u16string text = LoadFrom(DataFolder("strings/long"), u"en").Get(KEY_STATUS_READY);
    EXPECT_EQ(text.size(), 6000u);
    EXPECT_EQ(text.substr(0, 20), u"Long text Long text ");
}

// The shipped file: MAIN says exactly the built-in English, and every other
// language has its own text for every key.
TEST(LoadTexts, ShippedStrings)
{
    SkinDocuments documents;
    LoadSkinDocuments(documents, Utf8ToUtf16(std::string(Q7N0_ASSETS_DIR) + "/"));
    for (const BuiltInTextEntry &entry : BUILT_IN_TEXTS) {
        SCOPED_TRACE(Ascii(entry.key));
        EXPECT_EQ(GetSkinItem(documents.stringsDocument, u"MAIN", entry.key), entry.english);
        for (std::u16string_view language : SHIPPED_LANGUAGES) {
            if (language == DEFAULT_LANGUAGE)
                continue;
            SCOPED_TRACE(Ascii(language));
            EXPECT_NE(GetSkinItem(documents.stringsDocument, LanguageGroup(language), entry.key), u"");
        }
    }
}

} // namespace
