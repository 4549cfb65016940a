// The simulated device's files read and written whole: a file is judged by
// its size before it is read, and a file is only ever replaced whole, through
// a temporary of its own, never rewritten where it lies.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "model_test_support.h"
#include "stored_image.h"
#include "whole_file.h"
#include "work_files.h"

namespace {

// The folder of these tests' files, under the temporary folder.
constexpr const char *WHOLE_FILE_TESTS = "hidsim_whole_file_test";

std::set<std::string> NamesIn(const std::filesystem::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(ReadWholeFile, JudgedBySizeAndKind)
{
    const auto folder = WorkFolder(WHOLE_FILE_TESTS, "read");
    WriteBytes(folder / "hundred", std::vector<uint8_t>(100, 0x5A));
    std::filesystem::create_directories(folder / "a folder");
    struct Case {
        const char *name;
        std::size_t limit;
        std::string error; // empty: read whole
    };
    const Case cases[] = {
        {"hundred", 100, ""},
        {"hundred", 99, "too large: 100 bytes, at most 99"},
        {"missing", 100, "cannot open"},
        {"a folder", 100, "cannot open"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
        std::string error;
        const auto bytes = ReadWholeFile(folder / c.name, error, c.limit);
        EXPECT_EQ(error, c.error);
        if (c.error.empty())
            EXPECT_EQ(bytes, std::vector<uint8_t>(100, 0x5A));
        else
            EXPECT_FALSE(bytes.has_value());
    }
}

// 8 GiB of holes: a reader that read before it judged the size would need
// that much memory; this one refuses it at once.
TEST(ReadWholeFile, HugeFileIsRefusedWithoutReadingIt)
{
    const auto path = WorkFolder(WHOLE_FILE_TESTS, "huge") / "state.bin";
    WriteBytes(path, {});
    std::filesystem::resize_file(path, uintmax_t{8} << 30);
    std::string error;
    EXPECT_FALSE(ReadWholeFile(path, error, 65556).has_value());
    EXPECT_EQ(error, "too large: 8589934592 bytes, at most 65556");
}

TEST(ReplaceWholeFile, ReplacesAndLeavesNothingElse)
{
    const auto folder = WorkFolder(WHOLE_FILE_TESTS, "replace");
    // What a writer with a fixed temporary name would have left or be writing.
    WriteBytes(folder / "image.bin.tmp", {9, 9});
    ASSERT_TRUE(ReplaceWholeFile(folder / "image.bin", {1, 2, 3}));
    ASSERT_TRUE(ReplaceWholeFile(folder / "image.bin", {}));
    EXPECT_TRUE(ReadBytes(folder / "image.bin").empty());
    ASSERT_TRUE(ReplaceWholeFile(folder / "image.bin", {4, 5}));
    EXPECT_EQ(ReadBytes(folder / "image.bin"), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(ReadBytes(folder / "image.bin.tmp"), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"image.bin", "image.bin.tmp"}));
}

// A second name for the old file still shows the old bytes: the new ones went
// to a new file, which took the name, and the old file was not written over.
TEST(ReplaceWholeFile, NeverWritesWhereTheOldFileLies)
{
    const auto folder = WorkFolder(WHOLE_FILE_TESTS, "in-place");
    WriteBytes(folder / "image.bin", {1, 2, 3});
    std::filesystem::create_hard_link(folder / "image.bin", folder / "old-image.bin");
    ASSERT_TRUE(ReplaceWholeFile(folder / "image.bin", {7, 7, 7, 7}));
    EXPECT_EQ(ReadBytes(folder / "image.bin"), (std::vector<uint8_t>{7, 7, 7, 7}));
    EXPECT_EQ(ReadBytes(folder / "old-image.bin"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ReplaceWholeFile, FailureLeavesTheOldAsItWas)
{
    const auto folder = WorkFolder(WHOLE_FILE_TESTS, "fails");
    // A folder where the file should be: the rename over it fails.
    std::filesystem::create_directories(folder / "image.bin" / "inside");
    EXPECT_FALSE(ReplaceWholeFile(folder / "image.bin", {1}));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "image.bin" / "inside"));
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"image.bin"}));
    // No folder to put the temporary in.
    EXPECT_FALSE(ReplaceWholeFile(folder / "missing" / "image.bin", {1}));
}

// Two writers of one file at once, as two processes running the device with
// one settings file: each write gets a temporary of its own, so every one of
// them succeeds and the file always holds one of them whole.
TEST(ReplaceWholeFile, WritersAtOnceNeverShareATemporary)
{
    const auto folder = WorkFolder(WHOLE_FILE_TESTS, "writers");
    const auto path = folder / "state.bin";
    const std::vector<uint8_t> first(40000, 0x11), second(40000, 0x22);
    int failures[2] = {0, 0};
    const auto writer = [&](const std::vector<uint8_t> &bytes, int &failed) {
        for (int round = 0; round < 40; ++round)
            failed += ReplaceWholeFile(path, bytes) ? 0 : 1;
    };
    std::thread one(writer, std::cref(first), std::ref(failures[0]));
    std::thread two(writer, std::cref(second), std::ref(failures[1]));
    one.join();
    two.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    const auto held = ReadBytes(path);
    EXPECT_TRUE(held == first || held == second);
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"state.bin"}));
}

TEST(StoreImage, ReplacesTheImageFileWhole)
{
    const auto folder = WorkFolder(WHOLE_FILE_TESTS, "store");
    SimLog log(folder / "sim.log", std::chrono::steady_clock::now());
    const auto firstImage = MakeImage(300, {2, 1});
    StoreImage(firstImage, folder / "image.bin", log);
    // A reader that opened the first image keeps it whole.
    std::filesystem::create_hard_link(folder / "image.bin", folder / "reader.bin");
    const auto secondImage = MakeImage(400, {3, 0});
    StoreImage(secondImage, folder / "image.bin", log);
    EXPECT_EQ(ReadBytes(folder / "image.bin"), secondImage);
    EXPECT_EQ(ReadBytes(folder / "reader.bin"), firstImage);
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"image.bin", "reader.bin", "sim.log"}));
    std::ifstream lines(folder / "sim.log");
    std::vector<std::string> written;
    for (std::string line; std::getline(lines, line);)
        written.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(written, (std::vector<std::string>{"store size=300 version=2.1 file=written",
                                                 "store size=400 version=3.0 file=written"}));
}

} // namespace
