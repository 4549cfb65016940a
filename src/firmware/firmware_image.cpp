/*
 * Turns hex text into image bytes by character position alone. ReadImage feeds lines to a
 * FixedPositionReader until it stops or the text ends, and ImageFromHexText then converts the
 * collected digits in pairs. The reader is fed one line at a time and keeps its own state, so
 * another caller can run it beside checks of its own.
 */
#include "firmware_image.h"

#include "file_open.h"
#include "text_lines.h"

#include <algorithm>

namespace {

constexpr size_t RECORD_LINE_LENGTH = 43; // a record of 16 data bytes
constexpr size_t RECORD_PREFIX = 9;       // colon, count, address, type
constexpr size_t RECORD_DATA_DIGITS = 32;

FirmwareImage ReadImage(TextLines &lines)
{
    FixedPositionReader reader;
    std::string line;
    size_t length = 0;
    while (!reader.Stopped() && lines.Next(line, length))
        reader.Take(line, length);
    // The end of the file reads as an empty line, which takes nothing.
    return ImageFromHexText(reader.HexText());
}

} // namespace

// Counts the full length first, then copies only what fits the remaining room and what the line
// really kept. The test of from avoids std::string::append throwing when the line is shorter than
// that.
void FixedPositionReader::Append(const std::string &line, size_t from, size_t count)
{
    takenLength_ += count;
    const size_t room = 2 * FIRMWARE_IMAGE_CAPACITY - hexText_.size();
    if (from < line.size())
        hexText_.append(line, from, std::min({count, room, line.size() - from}));
}

void FixedPositionReader::Take(const std::string &line, size_t length)
{
    if (stopped_)
        return;
    ++lineNumber_;
    if (lineNumber_ == 1) {
        stopped_ = length == 0;
        return;
    }
    // 43 is 9 prefix characters, 32 data digits and 2 checksum digits; the checksum is left out
    // here.
    if (length == RECORD_LINE_LENGTH) {
        Append(line, RECORD_PREFIX, RECORD_DATA_DIGITS);
        return;
    }
    // A line of nine characters or fewer gives nothing but still stops the reading; the test also
    // keeps the unsigned subtraction from wrapping.
    if (length > RECORD_PREFIX)
        Append(line, RECORD_PREFIX, length - RECORD_PREFIX);
    stopped_ = true;
}

uint8_t HexDigitValue(char32_t character)
{
    const auto low = static_cast<uint8_t>(character & 0xFF);
    if (low >= '0' && low <= '9')
        return static_cast<uint8_t>(low - '0');
    if (low >= 'A' && low <= 'F')
        return static_cast<uint8_t>(low - 'A' + 10);
    if (low >= 'a' && low <= 'f')
        return static_cast<uint8_t>(low - 'a' + 10);
    return 15;
}

FirmwareImage ImageFromHexText(const std::string &hexText)
{
    FirmwareImage image;
    // An odd last digit is dropped: five digits give two bytes.
    image.size = std::min(hexText.size() / 2, FIRMWARE_IMAGE_CAPACITY);
    for (size_t i = 0; i < image.size; ++i) {
        const auto high = HexDigitValue(static_cast<unsigned char>(hexText[2 * i]));
        const auto low = HexDigitValue(static_cast<unsigned char>(hexText[2 * i + 1]));
        image.bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return image;
}

FirmwareImage LoadFirmwareImage(const std::u16string &path)
{
    FileHandle file = OpenForReading(path);
    if (!file)
        return FirmwareImage{};
    TextLines lines(ChunksOf(file.get()), FIRMWARE_LINE_KEEP);
    return ReadImage(lines);
}

FirmwareImage LoadFirmwareImageFromText(std::string_view text)
{
    TextLines lines(ChunksOf(text), FIRMWARE_LINE_KEEP);
    return ReadImage(lines);
}
