/*
 * Checks how an item's text is found by group and item name in skin XML, and how a skin's three
 * documents are read from a folder. The lookup tests turn literal XML into a document with Parse,
 * the loading tests fill a SkinDocuments from files, and both then ask GetSkinItem. An empty text
 * is the answer for a missing group, item or file alike, so the size-limit test also looks at
 * docText and statusText to tell these apart.
 */
#include "skin_documents.h"

#include "skin_limits.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The result ends in a slash, as do the other folder paths handed to LoadSkinDocuments here.
std::u16string DataFolder(const char *name) { return Utf8ToUtf16(std::string(Q7N0_TEST_DATA) + "/" + name + "/"); }

// The result of BuildIndex is dropped on purpose of the table: rows such as the empty document or
// bare text must still reach the lookup, whatever the parser says of them.
XmlDocument Parse(const std::u16string &text)
{
    XmlDocument document;
    document.docText = text;
    document.BuildIndex();
    return document;
}

struct LookupCase {
    const char *label;
    std::u16string xml;
    std::u16string expected; // of GetSkinItem(document, "MAIN", "NORMAL")
};

// The rows fix the search order. A group directly under the root is entered, and its own items win
// over those of a nested group of the same name, even when the nested group comes first: "outer"
// beats "inner". The nested group is read only when the outer one lacks the item, and a second
// MAIN beside the first is not consulted.
const LookupCase kLookups[] = {
    {"item in the group", u"<SKIN><MAIN><NORMAL>a.bmp</NORMAL></MAIN></SKIN>", u"a.bmp"},
    {"root name is not looked at", u"<anything><MAIN><NORMAL>a.bmp</NORMAL></MAIN></anything>", u"a.bmp"},
    {"group name matched with case", u"<SKIN><Main><NORMAL>a.bmp</NORMAL></Main></SKIN>", u""},
    {"item name matched with case", u"<SKIN><MAIN><Normal>a.bmp</Normal></MAIN></SKIN>", u""},
    {"no such group", u"<SKIN><OTHER><NORMAL>a.bmp</NORMAL></OTHER></SKIN>", u""},
    {"no such item", u"<SKIN><MAIN><OVER>a.bmp</OVER></MAIN></SKIN>", u""},
    {"first matching item wins", u"<SKIN><MAIN><NORMAL>first</NORMAL><NORMAL>second</NORMAL></MAIN></SKIN>", u"first"},
    {"nested group of the same name", u"<SKIN><MAIN><OVER>o</OVER><MAIN><NORMAL>nested</NORMAL></MAIN></MAIN></SKIN>",
     u"nested"},
    {"outer item wins over the nested group",
     u"<SKIN><MAIN><MAIN><NORMAL>inner</NORMAL></MAIN><NORMAL>outer</NORMAL></MAIN></SKIN>", u"outer"},
    {"later sibling group is never read",
     u"<SKIN><MAIN><OVER>o</OVER></MAIN><MAIN><NORMAL>later</NORMAL></MAIN></SKIN>", u""},
    {"group below another element is not a group", u"<SKIN><PANEL><MAIN><NORMAL>deep</NORMAL></MAIN></PANEL></SKIN>",
     u""},
    {"item with child elements has no text", u"<SKIN><MAIN><NORMAL><B>x</B></NORMAL></MAIN></SKIN>", u""},
    {"empty item", u"<SKIN><MAIN><NORMAL/></MAIN></SKIN>", u""},
    {"blanks and line breaks are kept", u"<SKIN><MAIN><NORMAL>\r\n  a.bmp\r\n</NORMAL></MAIN></SKIN>",
     u"\r\n  a.bmp\r\n"},
    {"entities are decoded", u"<SKIN><MAIN><NORMAL>a&amp;b&#x41;.bmp</NORMAL></MAIN></SKIN>", u"a&bA.bmp"},
    {"empty document", u"", u""},
    {"text without elements", u"just text", u""},
};

TEST(GetSkinItem, Lookups)
{
    for (const LookupCase &c : kLookups) {
        SCOPED_TRACE(c.label);
        XmlDocument document = Parse(c.xml);
        EXPECT_EQ(GetSkinItem(document, u"MAIN", u"NORMAL"), c.expected);
    }
}

// Each lookup rewinds, so earlier lookups (found or not) do not steer later ones.
TEST(GetSkinItem, LookupsDoNotDependOnEachOther)
{
    // BAR stands after NORMAL, so asking for BAR first and NORMAL later only works if the search
    // starts again from the top. The two misses between them would likewise leave a position
    // behind.
    XmlDocument document = Parse(u"<SKIN><MAIN><NORMAL>n.bmp</NORMAL><BAR>b.bmp</BAR></MAIN></SKIN>");
    EXPECT_EQ(GetSkinItem(document, u"MAIN", u"BAR"), u"b.bmp");
    EXPECT_EQ(GetSkinItem(document, u"MAIN", u"MISSING"), u"");
    EXPECT_EQ(GetSkinItem(document, u"OTHER", u"NORMAL"), u"");
    EXPECT_EQ(GetSkinItem(document, u"MAIN", u"NORMAL"), u"n.bmp");
    EXPECT_EQ(GetSkinItem(document, u"MAIN", u"BAR"), u"b.bmp");
}

// A document with a parse error is used as far as it was parsed.
TEST(GetSkinItem, DamagedDocumentIsReadAsFarAsParsed)
{
    XmlDocument document;
    // No open element is called STRAY, so its end tag is the error. OVER stands behind it and is
    // still expected, which means parsing goes on past such a tag.
    document.docText = u"<SKIN><MAIN><NORMAL>n.bmp</NORMAL></STRAY><OVER>o.bmp</OVER></MAIN></SKIN>";
    // The test says something about damaged documents only if the parser did report an error,
    // hence ASSERT.
    ASSERT_FALSE(document.BuildIndex());
    EXPECT_EQ(GetSkinItem(document, u"MAIN", u"NORMAL"), u"n.bmp");
    EXPECT_EQ(GetSkinItem(document, u"MAIN", u"OVER"), u"o.bmp");
}

TEST(LoadSkinDocuments, ReadsTheThreeFilesInTheirEncodings)
{
    // Each expected text has a letter outside ASCII, which would come out wrong if its file were
    // read in another encoding: the sharp s, for one, is two bytes in UTF-8 but a single unit
    // here.
    SkinDocuments documents;
    LoadSkinDocuments(documents, DataFolder("skin_folder"));
    // Skins.xml is UTF-16LE with a byte-order mark, Buttons.xml UTF-8 with a
    // declaration, Strings.xml windows-1252 by its declaration.
    EXPECT_EQ(GetSkinItem(documents.skinsDocument, u"MAIN", u"NORMAL"), u"Fond d\u00e9grad\u00e9.bmp");
    EXPECT_EQ(GetSkinItem(documents.skinsDocument, u"MAIN", u"BAR"), u"bar.bmp");
    EXPECT_EQ(GetSkinItem(documents.buttonsDocument, u"MAIN", u"BUTTON_CANCEL"),
              u"Cancel,317,124,96,30,Schlie\u00dfen,FALSE");
    EXPECT_EQ(GetSkinItem(documents.stringsDocument, u"MAIN", u"TITLE"), u"Mise \u00e0 jour");
}

TEST(LoadSkinDocuments, MissingFilesLeaveEmptyDocuments)
{
    SkinDocuments documents;
    LoadSkinDocuments(documents, DataFolder("no_such_folder"));
    EXPECT_EQ(GetSkinItem(documents.skinsDocument, u"MAIN", u"NORMAL"), u"");
    EXPECT_EQ(GetSkinItem(documents.buttonsDocument, u"MAIN", u"BUTTON_UPDATE"), u"");
    EXPECT_EQ(GetSkinItem(documents.stringsDocument, u"MAIN", u"TITLE"), u"");
    EXPECT_TRUE(documents.skinsDocument.docText.empty());
}

// Loading again into used documents starts each one afresh: a file that is
// now missing leaves nothing of the earlier load behind.
TEST(LoadSkinDocuments, ReloadStartsAfresh)
{
    SkinDocuments documents;
    LoadSkinDocuments(documents, DataFolder("skin_folder"));
    // Without this check the test would also pass if the first load had found nothing.
    ASSERT_NE(GetSkinItem(documents.buttonsDocument, u"MAIN", u"BUTTON_CANCEL"), u"");
    LoadSkinDocuments(documents, DataFolder("no_such_folder"));
    EXPECT_EQ(GetSkinItem(documents.buttonsDocument, u"MAIN", u"BUTTON_CANCEL"), u"");
    EXPECT_EQ(GetSkinItem(documents.skinsDocument, u"MAIN", u"NORMAL"), u"");
}

// A document at the size limit is read; one byte more and it counts as
// missing, without being read.
TEST(LoadSkinDocuments, FileAboveTheSizeLimitCountsAsMissing)
{
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "skin_size_limit";
    // A folder left by an earlier run is removed first, so that no old Strings.xml can stand in
    // for the one this test leaves out.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Both files share this content, so the item asked of Buttons.xml really is in it, near the
    // start; an empty answer then comes from the size and not from the text.
    const std::string head = "<SKIN><MAIN><NORMAL>a.bmp</NORMAL><BUTTON_UPDATE>u</BUTTON_UPDATE></MAIN>";
    const std::string tail = "</SKIN>";
    // Blanks between the last group and the root's end tag fill the file to exactly the given
    // size. Head and tail take 80 bytes, so a size of 100 gets 20 blanks; a size below 80 would
    // wrap the unsigned subtraction.
    auto write = [&](const char *name, long long size) {
        std::ofstream file(folder / name, std::ios::binary);
        file << head << std::string(static_cast<size_t>(size) - head.size() - tail.size(), ' ') << tail;
    };
    write("Skins.xml", SKIN_DOCUMENT_MAX_BYTES);
    write("Buttons.xml", SKIN_DOCUMENT_MAX_BYTES + 1);

    SkinDocuments documents;
    LoadSkinDocuments(documents, Utf8ToUtf16(folder.string() + "/"));
    EXPECT_EQ(GetSkinItem(documents.skinsDocument, u"MAIN", u"NORMAL"), u"a.bmp");
    // The content is plain ASCII, so one byte becomes one unit and the lengths can be compared
    // directly.
    EXPECT_EQ(documents.skinsDocument.docText.size(), static_cast<size_t>(SKIN_DOCUMENT_MAX_BYTES));
    EXPECT_EQ(GetSkinItem(documents.buttonsDocument, u"MAIN", u"BUTTON_UPDATE"), u"");
    EXPECT_TRUE(documents.buttonsDocument.docText.empty());
    EXPECT_EQ(Narrow(documents.buttonsDocument.statusText), "File too large");
    EXPECT_EQ(documents.buttonsDocument.elementCount, documents.stringsDocument.elementCount); // as the missing one
}

} // namespace
