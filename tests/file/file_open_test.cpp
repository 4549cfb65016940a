// The rules of OpenForReading, natively: what it refuses and why, and what it
// opens. The error texts are strerror's, as LastErrorText gives them here.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_open.h"
#include "test_text.h"

namespace {

void WriteFile(const std::string &path, const std::string &content)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(content.c_str(), file);
    std::fclose(file);
}

std::string ReadAll(std::FILE *file)
{
    std::string content;
    char buffer[64];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, got);
    return content;
}

struct OpenCase {
    const char *label;
    std::u16string path;
    int error;           // errno of the refusal; 0 when the file opens
    const char *content; // what an opened file reads
};

TEST(OpenForReading, RefusesOrOpensByOneSetOfRules)
{
    const std::string folder = testing::TempDir();
    WriteFile(folder + "open_plain.txt", "plain");
    WriteFile(folder + "open_\xc3\xa4\xf0\x9f\x98\x80.txt", "beyond ASCII");
    // Still open for writing while the case below opens it for reading.
    std::FILE *writer = std::fopen((folder + "open_held.txt").c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    std::fputs("held", writer);
    std::fflush(writer);

    const std::u16string wideFolder = Utf8ToUtf16(folder);
    const OpenCase cases[] = {
        // Cut at the NUL, the path would name a file that exists.
        {"NUL inside the path", wideFolder + u"open_plain.txt" + u'\0' + u"x", EINVAL, ""},
        {"a folder", wideFolder, EISDIR, ""},
        {"a missing file", wideFolder + u"open_missing.txt", ENOENT, ""},
        {"a name beyond ASCII", wideFolder + u"open_\u00e4\U0001F600.txt", 0, "beyond ASCII"},
        {"a file another handle has open for writing", wideFolder + u"open_held.txt", 0, "held"},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.label);
        errno = 0;
        const FileHandle file = OpenForReading(c.path);
        if (c.error != 0) {
            EXPECT_EQ(file.get(), nullptr);
            EXPECT_EQ(Narrow(LastErrorText()), std::strerror(c.error));
        } else {
            ASSERT_NE(file.get(), nullptr);
            EXPECT_EQ(ReadAll(file.get()), c.content);
        }
    }
    std::fclose(writer);
    for (const char *name : {"open_plain.txt", "open_\xc3\xa4\xf0\x9f\x98\x80.txt", "open_held.txt"})
        std::remove((folder + name).c_str());
}

} // namespace
