// DecodeFile over a matrix of small files, one per encoding path, with the
// exact load report each must give.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "test_text.h"
#include "text_decoding.h"
#include "xml_document.h"

namespace {

// Feeds small files from the test data folder to DecodeFile and checks the decoded text, the exact
// report and the resulting flags. The table drives one parameterised test, with a separate test
// instance for each row. The tests after it cover paths that cannot be read, a path beyond ASCII,
// null output pointers and flags already set by the caller. Paths reach the decoder as UTF-16, and
// the fixture files must exist with the exact bytes the lengths imply.
std::u16string FixturePath(const char *name) { return Utf8ToUtf16(std::string(Q7N0_TEST_DATA "/decoding/") + name); }

struct DecodeCase {
    // Also supplies the name of the test instance, so two rows may not share a file.
    const char *file;
    // Compared whole, including the trailing space.
    const char *status;
    std::u16string text;
    // Compared for equality, so an unexpected extra flag fails the row too.
    int flags;
};

// Lengths count bytes for byte encodings and 16-bit units for UTF-16, without the byte order mark
// but including removed nulls. In utf8_plain.xml the euro sign takes 3 bytes, so 3 + 3 + 4 = 10
// bytes become 8 units. In utf8_split_at_1024.xml the euro sign follows 1022 bytes and so
// straddles byte 1024.
const DecodeCase DECODE_CASES[] = {
    {"utf8_bom_declares_latin1.xml", "UTF-8 BOM + length 52 to 51 wide chars ",
     u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u00e9</r>", DOC_UTF8_BOM},
    {"utf8_plain.xml", "UTF-8 length 10 to 8 wide chars ", u"<r>\u20ac</r>", 0},
    {"utf8_detected.xml", "UTF-8 length 10 (used UTF-8 detection) to 9 wide chars ", u" <r>\u00e4</r>", 0},
    {"ansi_fallback.xml", "ANSI length 9 (used UTF-8 detection) to 9 wide chars ", u" <r>\u00e4</r>", 0},
    {"utf16le_bom.xml", "UTF-16LE BOM + length 9 ", u"<r>\u00e4\u20ac</r>", DOC_UTF16LE},
    {"utf16be_bom.xml", "UTF-16BE BOM + length 9 endian swap ", u"<r>\u00e4\u20ac</r>", DOC_UTF16BE},
    {"utf16le_bom_zero_unit.xml", "UTF-16LE BOM + length 10 (1 nulls removed) ", u"<r>ab</r>", DOC_UTF16LE},
    {"utf16le_bom_odd_length.xml", "UTF-16LE BOM + length 4 ", u"<r/>", DOC_UTF16LE},
    {"utf16le_no_bom.xml", "UTF-8 length 18 (9 nulls removed) to 9 wide chars ", u"<r>ab</r>", 0},
    {"byte_nulls.xml", "UTF-8 length 11 (2 nulls removed) to 9 wide chars ", u"<r>ab</r>", 0},
    {"declared_windows1252.xml", "windows-1252 length 54 to 54 wide chars ",
     u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\u20ac\u00e9</r>", 0},
    {"declared_encoding_first.xml", "iso-8859-1 length 51 to 51 wide chars ",
     u"<?xml encoding='iso-8859-1' version='1.0'?><r>\u00e9</r>", 0},
    {"declared_shift_jis.xml", "Shift_JIS length 53 to 51 wide chars ",
     u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\u65e5\u672c</r>", 0},
    // An unknown name is reported as declared and converted with the ANSI code page.
    {"declared_unknown.xml", "x-no-such length 50 to 50 wide chars ",
     u"<?xml version=\"1.0\" encoding=\"x-no-such\"?><r>\u00e9</r>", 0},
    {"html_meta_koi8r.html", "koi8-r length 110 to 110 wide chars ",
     u"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=koi8-r\">"
     u"</head><body>\u041f\u0440\u0438</body></html>",
     0},
    {"empty.xml", "ANSI 0 length ", u"", 0},
    {"bom_only.xml", "UTF-8 BOM + 0 length ", u"", DOC_UTF8_BOM},
    {"declaration_too_late.xml", "ANSI length 1153 (used UTF-8 detection) to 1153 wide chars ",
     std::u16string(1100, u' ') + u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\u00e9</r>", 0},
    {"utf8_split_at_1024.xml", "UTF-8 length 1029 to 1027 wide chars ",
     u"<r>" + std::u16string(1019, u'a') + u"\u20ac</r>", 0},
    // Each 32-bit group of these ASCII bytes lies beyond Unicode; the three
    // bytes after the last whole group are not read as a unit.
    {"declared_utf32.xml", "UTF-32 length 43 to 10 wide chars ", std::u16string(10, u'\ufffd'), 0},
};

class DecodeFileTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFileTest, GivesTextReportAndFlags)
{
    const DecodeCase &expected = GetParam();
    // Old content shows that the text is replaced, not appended to; this matters most for the rows
    // that expect an empty text.
    std::u16string text = u"old";
    std::u16string status;
    int flags = 0;
    EXPECT_TRUE(DecodeFile(FixturePath(expected.file), text, &status, &flags));
    EXPECT_EQ(Narrow(status), expected.status);
    EXPECT_EQ(text, expected.text) << Narrow(text);
    EXPECT_EQ(flags, expected.flags);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeFileTest, testing::ValuesIn(DECODE_CASES),
                         [](const testing::TestParamInfo<DecodeCase> &param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so utf8_plain.xml becomes utf8_plain_xml. The cast to
                             // unsigned char is needed because std::isalnum is undefined for
                             // negative char values.
                             std::string name = param.param.file;
                             for (char &c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(DecodeFile, MissingFileGivesSystemTextAndLeavesFlags)
{
    std::u16string text = u"old";
    std::u16string status;
    // A preset value that must come back unchanged, whereas the old text is cleared on the same
    // failure.
    int flags = 0x1234;
    EXPECT_FALSE(DecodeFile(FixturePath("no_such_file.xml"), text, &status, &flags));
    EXPECT_EQ(Narrow(status), std::strerror(ENOENT));
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(flags, 0x1234);
}

TEST(DecodeFile, FolderIsRefused)
{
    std::u16string text;
    std::u16string status;
    EXPECT_FALSE(DecodeFile(Utf8ToUtf16(Q7N0_TEST_DATA), text, &status, nullptr));
    // The expected message is taken from the C library, so the test does not depend on its
    // wording.
    EXPECT_EQ(Narrow(status), std::strerror(EISDIR));
}

TEST(DecodeFile, OpensPathsBeyondAscii)
{
    // The same name in UTF-8 for the C library and in UTF-16 for the decoder.
    std::string directory = testing::TempDir();
    // The name holds a two-byte and a four-byte sequence; in UTF-16 they are a single unit and a
    // surrogate pair, so both conversions are exercised.
    std::string narrowPath = directory + "decode_\xc3\xa4\xf0\x9f\x98\x80.xml";
    std::u16string widePath = Utf8ToUtf16(directory) + u"decode_\u00e4\U0001F600.xml";
    std::FILE *file = std::fopen(narrowPath.c_str(), "wb");
    // Stops here if the file cannot be created, since the calls below need a valid stream.
    ASSERT_NE(file, nullptr);
    std::fputs("<r/>", file);
    std::fclose(file);
    std::u16string text;
    std::u16string status;
    EXPECT_TRUE(DecodeFile(widePath, text, &status, nullptr));
    EXPECT_EQ(text, u"<r/>");
    // Reached even when the checks above fail, because EXPECT does not end the test.
    std::remove(narrowPath.c_str());
}

TEST(DecodeFile, StatusAndFlagsAreOptional)
{
    std::u16string text;
    EXPECT_TRUE(DecodeFile(FixturePath("utf8_plain.xml"), text, nullptr, nullptr));
    EXPECT_EQ(text, u"<r>\u20ac</r>");
}

// The caller's own flags pass through; mark flags always describe the file,
// so a stale UTF-16 flag cannot make a byte file read as UTF-16.
TEST(DecodeFile, CallerFlagsKeptButMarkFlagsDescribeTheFile)
{
    std::u16string text;
    std::u16string status;
    // The mark flag is deliberately wrong for this little-endian file: it must be replaced, while
    // DOC_IGNORE_CASE stays.
    int flags = DOC_IGNORE_CASE | DOC_UTF16BE;
    EXPECT_TRUE(DecodeFile(FixturePath("utf16le_bom.xml"), text, &status, &flags));
    EXPECT_EQ(flags, DOC_IGNORE_CASE | DOC_UTF16LE);
    EXPECT_EQ(text, u"<r>\u00e4\u20ac</r>");

    // A file without a mark must clear the stale flag and be read as bytes, which the UTF-8 report
    // confirms.
    flags = DOC_UTF16BE;
    EXPECT_TRUE(DecodeFile(FixturePath("utf8_plain.xml"), text, &status, &flags));
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(Narrow(status), "UTF-8 length 10 to 8 wide chars ");
}

} // namespace
