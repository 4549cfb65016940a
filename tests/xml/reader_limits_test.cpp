// The paths only a huge input or a failed allocation reaches, forced through
// the reader's limits: a document or file over its size limit, and index
// storage that cannot be had.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "reader_limits.h"
#include "test_text.h"
#include "text_decoding.h"
#include "xml_document.h"

namespace {

ElementEntry *NoRecords(std::size_t) { return nullptr; }

ReaderLimits LimitsWith(std::size_t maxDocumentUnits, ElementEntry *(*allocateRecords)(std::size_t))
{
    ReaderLimits limits = CurrentReaderLimits();
    limits.maxDocumentUnits = maxDocumentUnits;
    limits.allocateRecords = allocateRecords;
    return limits;
}

// A document made before the limits change, so that it owns its first records.
XmlDocument DocumentAfterReport(const std::string &text)
{
    XmlDocument document;
    document.statusText = u"report";
    document.docText = Latin1ToUtf16(text);
    return document;
}

struct NothingIndexedCase {
    const char *label;
    std::string text;
    std::size_t maxDocumentUnits;
    ElementEntry *(*allocateRecords)(std::size_t);
    const char *status;
};

// Nothing is indexed; record 0 stays, cleared, in the storage the document had.
TEST(ReaderLimits, DocumentThatCannotBeIndexedAtAll)
{
    const std::string longer = "<r>" + std::string(64, ' ') + "</r>"; // needs more records than a new document has
    const NothingIndexedCase cases[] = {
        {"longer than the limit", "<r/>", 3, NewRecords, "Document too large"},
        {"no storage for its records", longer, longer.size(), NoRecords, "Out of memory"},
    };
    for (const NothingIndexedCase &c : cases) {
        SCOPED_TRACE(c.label);
        XmlDocument document = DocumentAfterReport(c.text);
        ReaderLimitsOverride seam(LimitsWith(c.maxDocumentUnits, c.allocateRecords));
        EXPECT_FALSE(document.BuildIndex());
        EXPECT_EQ(Narrow(document.statusText), std::string("report ") + c.status);
        EXPECT_EQ(document.elementCount, 1);
        EXPECT_EQ(document.ElementAt(0).flags, 0);
        EXPECT_EQ(document.ElementAt(0).firstChild, 0);
        EXPECT_FALSE(document.SeekChild());
    }
}

// At its limit a document is indexed as usual.
TEST(ReaderLimits, DocumentAtTheLimitIsIndexed)
{
    XmlDocument document = DocumentAfterReport("<r/>");
    ReaderLimitsOverride seam(LimitsWith(document.docText.size(), NewRecords));
    EXPECT_TRUE(document.BuildIndex());
    EXPECT_EQ(Narrow(document.statusText), "report");
}

// The index stops at the element that found no record; what came before it
// stays whole and navigable.
TEST(ReaderLimits, ElementWithoutARecordEndsTheIndex)
{
    // r and its children fill the records a short document starts with; x needs one more.
    const std::string text = "<r><e/><e/><e/><e/><e/><e/></r><x/>";
    const int x = static_cast<int>(text.find("<x/>"));
    XmlDocument document = DocumentAfterReport(text);
    ReaderLimitsOverride seam(LimitsWith(text.size(), NoRecords));
    EXPECT_FALSE(document.BuildIndex());
    EXPECT_EQ(Narrow(document.statusText), "report Out of memory at offset " + std::to_string(x));
    EXPECT_EQ(document.elementCount, document.Capacity());
    EXPECT_NE(document.ElementAt(0).flags & DOC_HAS_ERRORS, 0);
    EXPECT_EQ(document.ElementAt(1).length, x);
    EXPECT_EQ(document.ElementAt(1).nextSibling, 0);
    ASSERT_TRUE(document.SeekChild(u"e"));
    EXPECT_EQ(document.childPos, 2);
}

long FileSize(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return -1;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

TEST(ReaderLimits, FileOverTheLimitIsNotRead)
{
    const std::string path = Q7N0_TEST_DATA "/decoding/utf8_plain.xml";
    const long size = FileSize(path);
    ASSERT_GT(size, 0);
    ReaderLimits limits = CurrentReaderLimits();
    std::u16string text;
    std::u16string status;

    limits.maxFileBytes = size - 1;
    {
        ReaderLimitsOverride seam(limits);
        EXPECT_FALSE(DecodeFile(Utf8ToUtf16(path), text, &status, nullptr));
    }
    EXPECT_EQ(Narrow(status), "File too large");
    EXPECT_TRUE(text.empty());

    limits.maxFileBytes = size;
    ReaderLimitsOverride seam(limits);
    EXPECT_TRUE(DecodeFile(Utf8ToUtf16(path), text, &status, nullptr));
    EXPECT_EQ(text, u"<r>\u20ac</r>");
}

} // namespace
