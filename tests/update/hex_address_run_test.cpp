// The run of addresses over sequences of records, where the bases of the
// extended address records decide the outcome (the fixture files in
// firmware_image_test.cpp show the same rule through the whole check).
#include "hex_address_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// The last field holds the base that an address record sets, so data records leave it 0. The
// offset counts from the latest base, so the same Data(0, 16) can stand for different places
// within one list.
HexRecordPlace Data(uint16_t offset, uint8_t count) { return {HEX_RECORD_DATA, offset, count, 0}; }
// The value is the upper half of a 32-bit address: Linear(1) puts the base at 0x10000.
HexRecordPlace Linear(uint16_t upper) { return {HEX_RECORD_EXTENDED_LINEAR, 0, 2, upper}; }
// The value counts units of 16 bytes: Segment(0x10) puts the base at 0x100.
HexRecordPlace Segment(uint16_t paragraph) { return {HEX_RECORD_EXTENDED_SEGMENT, 0, 2, paragraph}; }
HexRecordPlace StartLinear() { return {HEX_RECORD_START_LINEAR, 0, 4, 0x0800}; }
HexRecordPlace StartSegment() { return {HEX_RECORD_START_SEGMENT, 0, 4, 0}; }
HexRecordPlace EndOfFile() { return {HEX_RECORD_END_OF_FILE, 0, 0, 0}; }

// Negative, so it cannot be mistaken for the index of a record.
constexpr int INTACT = -1;

struct RunCase {
    const char *label;
    std::vector<HexRecordPlace> records;
    int firstRefused; // index of the first record that breaks the run, or INTACT
};

// A data record fits when its base plus offset equals the end of the data before it. After
// Segment(0x10), 16 bytes at offset 0 end at 0x110; once Segment(0) is taken, offset 0x110
// continues the run and 0x100 overlaps it. A record may not cross 64 KiB from its own base either:
// 0xFFF8 + 16 = 0x10008 is refused even as the first record.
const RunCase RUN_CASES[] = {
    {"in order from zero", {Linear(0), Data(0, 16), Data(0x10, 16), Data(0x20, 5), EndOfFile()}, INTACT},
    {"starts anywhere", {Linear(0x0800), Data(0x1234, 3), Data(0x1237, 16), EndOfFile()}, INTACT},
    {"linear base carries the run over 64 KiB", {Data(0xFFF0, 16), Linear(1), Data(0, 16)}, INTACT},
    {"segment base in 16-byte paragraphs", {Data(0, 16), Segment(1), Data(0, 16)}, INTACT},
    {"segment then linear base", {Segment(0x1000), Data(0, 16), Linear(1), Data(0x10, 16)}, INTACT},
    {"start address before the end", {Data(0, 16), StartLinear(), EndOfFile()}, INTACT},
    {"empty data record where the run ends", {Data(0, 16), Data(0x10, 0), Data(0x10, 16)}, INTACT},
    {"out of order", {Linear(0), Data(0x10, 16), Data(0, 16)}, 2},
    {"gap", {Data(0, 16), Data(0x20, 16)}, 1},
    {"overlap", {Data(0, 16), Data(0x08, 16)}, 1},
    {"one byte short of the end", {Data(0, 16), Data(0x0F, 16)}, 1},
    {"offset past 64 KiB without a new base", {Data(0xFFF0, 16), Data(0, 16)}, 1},
    {"new linear base leaves a gap", {Data(0, 16), Linear(1), Data(0x10, 16)}, 2},
    {"segment base back to zero, same offset", {Segment(0x10), Data(0, 16), Segment(0), Data(0x100, 16)}, 3},
    {"segment base back to zero, run continues", {Segment(0x10), Data(0, 16), Segment(0), Data(0x110, 16)}, INTACT},
    {"record wraps within its segment", {Data(0xFFF8, 16)}, 0},
    {"data after a linear start address", {StartLinear(), Data(0, 16)}, 1},
    {"data after a segment start address", {Data(0, 16), StartSegment(), Data(0x10, 16)}, 2},
    {"linear address record of four bytes", {HexRecordPlace{HEX_RECORD_EXTENDED_LINEAR, 0, 4, 0}}, 0},
    {"segment address record of one byte", {HexRecordPlace{HEX_RECORD_EXTENDED_SEGMENT, 0, 1, 0}}, 0},
    {"start linear address of sixteen bytes", {Data(0, 16), HexRecordPlace{HEX_RECORD_START_LINEAR, 0, 16, 0}}, 1},
    {"start segment address of two bytes", {Data(0, 16), HexRecordPlace{HEX_RECORD_START_SEGMENT, 0, 2, 0}}, 1},
    {"end of file with data", {Data(0, 16), HexRecordPlace{HEX_RECORD_END_OF_FILE, 0, 2, 0x1234}}, 1},
    {"type 06", {Data(0, 16), HexRecordPlace{0x06, 0x10, 16, 0}, Data(0x10, 16)}, 1},
    {"type FF", {Data(0, 16), HexRecordPlace{0xFF, 0, 0, 0}}, 1},
    {"stays broken", {Data(0, 16), Data(0x20, 16), Data(0x10, 16), EndOfFile()}, 1},
};

class HexAddressRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(HexAddressRunTest, FirstRefusedRecord)
{
    const RunCase &c = GetParam();
    HexAddressRun run;
    for (size_t i = 0; i < c.records.size(); ++i) {
        // A refusal is final, so the records after it are expected to be refused too. In "stays
        // broken" the record at 0x10 would continue record 0, but the gap at record 1 came first.
        const bool refused = c.firstRefused != INTACT && static_cast<int>(i) >= c.firstRefused;
        EXPECT_EQ(run.Take(c.records[i]), !refused) << "record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, HexAddressRunTest, ::testing::ValuesIn(RUN_CASES), [](const auto &row) {
    std::string name = row.param.label;
    // GoogleTest takes only letters, digits and underscores in these names, so the labels must
    // still differ once their blanks and hyphens are replaced.
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

} // namespace
