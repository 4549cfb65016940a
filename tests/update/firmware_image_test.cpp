// The image reader's fixed positions and the check that guards the device,
// over small fixture files, plus generated texts for the size limits.
#include "data_path.h"
#include "firmware_check.h"
#include "firmware_image.h"
#include "generated_hex.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string ImageHex(const FirmwareImage &image)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < image.size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(image.bytes[i]));
        text += pair;
    }
    return text;
}

const std::string DATA_00_1F = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string DATA_00_0F = DATA_00_1F.substr(0, 32);
const std::string DATA_10_1F = DATA_00_1F.substr(32);

struct FileCase {
    const char *file;
    FirmwareFileStatus status;
    std::string uncheckedImage; // what LoadFirmwareImage alone gives
};

const FileCase FILE_CASES[] = {
    {"valid_two_records.hex", FirmwareFileStatus::Valid, DATA_00_1F + "ff"},
    {"valid_crlf.hex", FirmwareFileStatus::Valid, DATA_00_1F + "ff"},
    {"valid_lower_case.hex", FirmwareFileStatus::Valid, DATA_00_1F + "ff"},
    {"valid_no_final_line_feed.hex", FirmwareFileStatus::Valid, DATA_00_1F + "ff"},
    // A short last record gives its data and then its checksum byte.
    {"valid_short_last_record.hex", FirmwareFileStatus::Valid, DATA_00_1F + "a0a1a2a3a4a50b"},
    // A run may start at any address; a linker's start address just before
    // the end gives its four bytes and checksum, as the reader always sent.
    {"valid_nonzero_base.hex", FirmwareFileStatus::Valid, DATA_00_1F + "ff"},
    {"valid_start_address_before_end.hex", FirmwareFileStatus::Valid, DATA_00_1F + "08000131bd"},
    // The reader joins data records in file order, whatever their addresses.
    {"damaged_out_of_order.hex", FirmwareFileStatus::Damaged, DATA_10_1F + DATA_00_0F + "ff"},
    {"damaged_gap.hex", FirmwareFileStatus::Damaged, DATA_00_1F + "ff"},
    {"damaged_overlap.hex", FirmwareFileStatus::Damaged, DATA_00_1F + "ff"},
    {"damaged_data_after_start_address.hex", FirmwareFileStatus::Damaged, DATA_00_1F + "ff"},
    {"damaged_data_on_line_1.hex", FirmwareFileStatus::Damaged, DATA_10_1F + "ff"},
    {"damaged_checksum.hex", FirmwareFileStatus::Damaged, DATA_00_1F + "ff"},
    {"damaged_no_end_of_file.hex", FirmwareFileStatus::Damaged, DATA_00_1F},
    {"damaged_record_after_end.hex", FirmwareFileStatus::Damaged, DATA_00_0F + "ff"},
    {"damaged_blank_line_before_data.hex", FirmwareFileStatus::Damaged, DATA_00_0F},
    {"damaged_short_record_before_data.hex", FirmwareFileStatus::Damaged, DATA_00_0F + "4041424344454647cc"},
    // 44 characters: data, checksum and the blank, which is the odd last one.
    {"damaged_trailing_blank.hex", FirmwareFileStatus::Damaged, DATA_00_1F + "68"},
    // A non-digit counts 15: the pair "G0" gives 0xf0.
    {"damaged_not_hex.hex", FirmwareFileStatus::Damaged, "f0" + DATA_00_1F.substr(2) + "ff"},
    {"damaged_no_data.hex", FirmwareFileStatus::Damaged, "ff"},
    {"damaged_count_mismatch.hex", FirmwareFileStatus::Damaged, DATA_00_0F + "01fc"},
    {"damaged_empty_first_line.hex", FirmwareFileStatus::Damaged, ""},
    // Records of a type or length the format does not define: the reader
    // copies their bytes into the image like any other record's.
    {"damaged_unknown_type.hex", FirmwareFileStatus::Damaged, DATA_00_0F + std::string(32, 'e') + DATA_10_1F + "ff"},
    {"damaged_type_ff.hex", FirmwareFileStatus::Damaged, DATA_00_1F + "55aa00"},
    {"damaged_end_of_file_with_data.hex", FirmwareFileStatus::Damaged, DATA_00_1F + "1234b7"},
    {"damaged_segment_address_of_16_bytes.hex", FirmwareFileStatus::Damaged, DATA_00_1F + std::string(32, '0') + "ff"},
    {"damaged_linear_address_of_16_bytes.hex", FirmwareFileStatus::Damaged, DATA_00_1F + std::string(32, '0') + "ff"},
    {"damaged_start_segment_of_16_bytes.hex", FirmwareFileStatus::Damaged, DATA_00_1F + std::string(32, 'e') + "ff"},
    {"damaged_start_linear_of_2_bytes.hex", FirmwareFileStatus::Damaged, DATA_00_1F + "0800f1"},
    {"empty.hex", FirmwareFileStatus::Damaged, ""},
    {"no_such_file.hex", FirmwareFileStatus::NotFound, ""},
};

void PrintTo(const FileCase &c, std::ostream *out) { *out << c.file; }

class FirmwareFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FirmwareFileTest, ReaderAndCheck)
{
    const FileCase &c = GetParam();
    const FirmwareImage unchecked = LoadFirmwareImage(DataPath(c.file));
    EXPECT_EQ(ImageHex(unchecked), c.uncheckedImage);
    const CheckedFirmwareImage checked = ReadFirmwareFile(DataPath(c.file));
    EXPECT_EQ(checked.status, c.status);
    // A valid file gives exactly the reader's bytes; a refused one gives none.
    EXPECT_EQ(ImageHex(checked.image), c.status == FirmwareFileStatus::Valid ? c.uncheckedImage : "");
    for (size_t i = unchecked.size; i < unchecked.bytes.size(); ++i)
        ASSERT_EQ(unchecked.bytes[i], 0) << "byte " << i << " beyond the image";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FirmwareFileTest, ::testing::ValuesIn(FILE_CASES), [](const auto &row) {
    std::string name = row.param.file;
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(FirmwareCheck, SizeLimitOfTheTransferHeader)
{
    struct Case {
        size_t fullRecords, lastBytes, imageSize;
        FirmwareFileStatus status;
    };
    const Case cases[] = {
        {4095, 14, 65535, FirmwareFileStatus::Valid}, // 14 data bytes and the checksum byte
        {4095, 15, 65536, FirmwareFileStatus::TooLarge},
        {4095, 0, 65521, FirmwareFileStatus::Valid}, // the end-of-file record's 0xff
        {4096, 0, 65537, FirmwareFileStatus::TooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.imageSize);
        const std::string text = GeneratedHexFile(c.fullRecords, c.lastBytes);
        EXPECT_EQ(LoadFirmwareImageFromText(text).size, c.imageSize);
        const CheckedFirmwareImage checked = ReadFirmwareText(text);
        EXPECT_EQ(checked.status, c.status);
        EXPECT_EQ(checked.image.size, c.status == FirmwareFileStatus::Valid ? c.imageSize : 0);
    }
}

TEST(FirmwareCheck, DamagedWinsOverTooLarge)
{
    // 65,536 data bytes end exactly at the top of the first 64 KiB: the
    // longest run of addresses the fixed positions take without a new base.
    const std::string text = GeneratedHexFile(4096, 0);
    EXPECT_EQ(ReadFirmwareText(text).status, FirmwareFileStatus::TooLarge);
    EXPECT_EQ(ReadFirmwareText(text + "\n").status, FirmwareFileStatus::Damaged);
}

TEST(FirmwareCheck, UnreadableIsNotFound)
{
    EXPECT_EQ(ReadFirmwareFile(DataPath("")).status, FirmwareFileStatus::NotFound); // a folder
    EXPECT_EQ(LoadFirmwareImage(DataPath("")).size, 0u);
}

// A device never ends: reading one would never come back.
TEST(FirmwareCheck, DeviceIsNotAFile)
{
    EXPECT_EQ(ReadFirmwareFile(u"/dev/zero").status, FirmwareFileStatus::NotAFile);
    EXPECT_STREQ(FirmwareFileProblem(FirmwareFileStatus::NotAFile),
                 "not a regular file (a device, a pipe or a folder)");
}

TEST(LoadFirmwareImage, ImageBeyondTheArrayIsCutShort)
{
    // 7000 records of 16 bytes: 112,001 bytes by the fixed positions.
    const FirmwareImage image = LoadFirmwareImageFromText(GeneratedHexFile(7000, 0));
    EXPECT_EQ(image.size, FIRMWARE_IMAGE_CAPACITY);
    EXPECT_EQ(image.bytes.size(), FIRMWARE_IMAGE_CAPACITY);
    EXPECT_EQ(image.bytes.back(), 0xAB);
}

TEST(LoadFirmwareImage, StopLineLongerThanTheArrayIsCutShort)
{
    const std::string text = ":020000040000FA\n:" + std::string(300000, '1') + "\n";
    const FirmwareImage image = LoadFirmwareImageFromText(text);
    EXPECT_EQ(image.size, FIRMWARE_IMAGE_CAPACITY);
    EXPECT_EQ(image.bytes.back(), 0x11);
}

TEST(LoadFirmwareImage, DigitValues)
{
    struct Case {
        char32_t character;
        uint8_t value;
    };
    const Case cases[] = {{U'0', 0},      {U'9', 9},  {U'A', 10},     {U'f', 15},
                          {U'G', 15},     {U' ', 15}, {U'\x0130', 0}, // judged by the low 8 bits: 0x30 is '0'
                          {U'\x0161', 10}};
    for (const Case &c : cases)
        EXPECT_EQ(HexDigitValue(c.character), c.value) << static_cast<uint32_t>(c.character);
}

} // namespace
