// The firmware image file, VexlorQ7N0.hex beside the executable: Intel HEX
// text read at fixed character positions that fit records of 16 data bytes.
// Addresses, record types and checksums are not interpreted here; the check
// in firmware_check.h decides whether a file is fit to be sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t FIRMWARE_IMAGE_CAPACITY = 100000;

// The image bytes of one transfer; every byte from `size` to the end of the
// array is zero, which the transfer's last packet relies on.
struct FirmwareImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(FIRMWARE_IMAGE_CAPACITY);
    size_t size = 0;
};

// Takes the hexadecimal text out of the file's lines, one line at a time:
// line 1 is dropped (an empty one stops the reading at once); each following
// line of 43 characters gives its characters 10 to 41; the first line of any
// other length gives everything after its ninth character and stops.
class FixedPositionReader {
public:
    // Feed the next line (its kept text and full length). Ignored once stopped.
    void Take(const std::string &line, size_t length);
    bool Stopped() const { return stopped_; }
    // Up to 2 x FIRMWARE_IMAGE_CAPACITY characters of the text.
    const std::string &HexText() const { return hexText_; }
    // The text's full length, counted beyond what HexText keeps.
    size_t TakenLength() const { return takenLength_; }

private:
    void Append(const std::string &line, size_t from, size_t count);

    size_t lineNumber_ = 0;
    bool stopped_ = false;
    std::string hexText_;
    size_t takenLength_ = 0;
};

// Line lengths the reader and the check need in full (a record line is at
// most 521 characters; the reader's stop line may give up to the capacity).
constexpr size_t FIRMWARE_LINE_KEEP = 9 + 2 * FIRMWARE_IMAGE_CAPACITY;

// Value of one hexadecimal digit judged by the low 8 bits of `character`;
// anything that is not a digit counts as 15.
uint8_t HexDigitValue(char32_t character);
// Digit pairs to bytes: size = min(text length / 2, capacity).
FirmwareImage ImageFromHexText(const std::string &hexText);

// The image the fixed positions give, without any check. A file that cannot
// be opened gives an empty image. An image beyond the array's capacity is cut
// short at it.
FirmwareImage LoadFirmwareImage(const std::u16string &path);
FirmwareImage LoadFirmwareImageFromText(std::string_view text);
