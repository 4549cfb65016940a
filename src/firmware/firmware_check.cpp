/*
 * Decides whether firmware text is fit to be sent and, when it is, builds the image from it. The
 * entry points for files and for text in memory hand their lines to ReadChecked, which gives each
 * line first to the fixed-position reader and then, unless it is empty, through ParseRecord to the
 * address run. The image is built only after the last line has passed, so any status but Valid
 * comes with an image of size 0. Failures to open or read a file become NotFound, the default
 * status.
 */
#include "firmware_check.h"

#include "file_open.h"
#include "hex_address_run.h"
#include "text_lines.h"

#include <cstdio>

namespace {

// Count, address, type, up to 255 data bytes and checksum make 260 bytes, so 520 digits after the
// colon and 521 characters in all.
constexpr size_t RECORD_MAX_LENGTH = 1 + 2 * (1 + 2 + 1 + 255 + 1);

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

uint8_t ByteAt(const std::string &line, size_t position)
{
    return static_cast<uint8_t>(HexDigitValue(static_cast<unsigned char>(line[position])) * 16 +
                                HexDigitValue(static_cast<unsigned char>(line[position + 1])));
}

struct Record {
    bool wellFormed = false;
    HexRecordPlace place;
};

// One line as an Intel HEX record: colon, byte count, two address bytes,
// type, data, checksum; all bytes sum to 0 modulo 256.
Record ParseRecord(const std::string &line, size_t length)
{
    Record record;
    // The upper limit also keeps the indexing below within the kept text, since length may exceed
    // line.size(). The shortest record, a colon and five bytes, has 11 characters, and digit pairs
    // after a colon always make the length odd.
    if (length > RECORD_MAX_LENGTH || length < 11 || length % 2 == 0 || line[0] != ':')
        return record;
    unsigned sum = 0;
    for (size_t i = 1; i < length; i += 2) {
        // HexDigitValue turns a stray character into 15, so the digits must be checked before
        // ByteAt reads them.
        if (!IsHexDigit(line[i]) || !IsHexDigit(line[i + 1]))
            return record;
        sum += ByteAt(line, i);
    }
    const size_t byteCount = (length - 1) / 2;
    const uint8_t dataCount = ByteAt(line, 1);
    // For example, :00000001FF holds 5 bytes, matching 5 + 0, and they sum to 256, which is 0
    // modulo 256.
    if (byteCount != 5u + dataCount || sum % 256 != 0)
        return record;
    record.wellFormed = true;
    record.place.dataCount = dataCount;
    record.place.offset = static_cast<uint16_t>(ByteAt(line, 3) * 256 + ByteAt(line, 5));
    record.place.type = ByteAt(line, 7);
    // With a single data byte, position 11 already holds the checksum, so the word stays 0.
    if (dataCount >= 2)
        record.place.leadingWord = static_cast<uint16_t>(ByteAt(line, 9) * 256 + ByteAt(line, 11));
    return record;
}

// Runs the reader and the check over the same lines, so the verdict is about
// exactly the text the image comes from.
CheckedFirmwareImage ReadChecked(TextLines &lines)
{
    FixedPositionReader reader;
    std::string line;
    size_t length = 0;
    size_t lineNumber = 0;
    bool sawData = false;
    bool sawEndOfFile = false;
    HexAddressRun addresses;
    CheckedFirmwareImage result;
    result.status = FirmwareFileStatus::Damaged;
    while (lines.Next(line, length)) {
        ++lineNumber;
        // Even an empty line is refused here, but a line feed that ends the end-of-file record is
        // not, as Next reports no line after it.
        if (sawEndOfFile)
            return result;
        // Asked before this line is fed: a short last data record stops the reader but still gives
        // its bytes, so only data after the stopping line is refused.
        const bool readerStoppedBefore = reader.Stopped();
        reader.Take(line, length);
        if (length == 0)
            continue;
        const Record record = ParseRecord(line, length);
        if (!record.wellFormed || !addresses.Take(record.place))
            return result;
        if (record.place.type == HEX_RECORD_END_OF_FILE)
            sawEndOfFile = true;
        if (record.place.type == HEX_RECORD_DATA) {
            if (lineNumber == 1 || readerStoppedBefore)
                return result;
            sawData = true;
        }
    }
    if (!sawEndOfFile || !sawData)
        return result;
    // TakenLength also counts digits that were not kept, so the true size is judged: 131072 digits
    // make 65536 bytes, one too many.
    if (reader.TakenLength() / 2 > FIRMWARE_MAX_TRANSFER_SIZE) {
        result.status = FirmwareFileStatus::TooLarge;
        return result;
    }
    result.status = FirmwareFileStatus::Valid;
    result.image = ImageFromHexText(reader.HexText());
    return result;
}

} // namespace

const char *FirmwareFileProblem(FirmwareFileStatus status)
{
    switch (status) {
    case FirmwareFileStatus::Valid: return "";
    case FirmwareFileStatus::NotFound: return "not found";
    case FirmwareFileStatus::NotAFile: return "not a regular file (a device, a pipe or a folder)";
    case FirmwareFileStatus::Damaged: return "damaged";
    case FirmwareFileStatus::TooLarge: return "too large";
    }
    return "";
}

CheckedFirmwareImage ReadFirmwareFile(const std::u16string &path)
{
    FileHandle file = OpenForReading(path);
    if (!file)
        return CheckedFirmwareImage{};
    if (!IsRegularFile(file.get())) {
        CheckedFirmwareImage refused;
        refused.status = FirmwareFileStatus::NotAFile;
        return refused;
    }
    TextLines lines(ChunksOf(file.get()), FIRMWARE_LINE_KEEP);
    CheckedFirmwareImage result = ReadChecked(lines);
    // A read error cuts the text short, whatever the lines before it said.
    if (std::ferror(file.get()))
        return CheckedFirmwareImage{};
    return result;
}

FirmwareFile ReadWholeFirmwareFile(const std::u16string &path)
{
    FirmwareFile result;
    FileHandle file = OpenForReading(path);
    if (!file)
        return result;
    if (!IsRegularFile(file.get())) {
        result.checked.status = FirmwareFileStatus::NotAFile;
        return result;
    }
    char chunk[64 * 1024];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        // Tested before appending, so bytes never outgrows the limit; a file of exactly that size
        // is still checked.
        if (result.bytes.size() + got > FIRMWARE_FILE_MAX_BYTES) {
            result.bytes.clear();
            result.checked.status = FirmwareFileStatus::TooLarge;
            return result;
        }
        result.bytes.append(chunk, got);
    }
    if (std::ferror(file.get())) {
        result.bytes.clear();
        return result;
    }
    // The check runs on the stored bytes, so verdict and bytes agree even if the file changes on
    // disk meanwhile.
    result.checked = ReadFirmwareText(result.bytes);
    return result;
}

CheckedFirmwareImage ReadFirmwareText(std::string_view text)
{
    TextLines lines(ChunksOf(text), FIRMWARE_LINE_KEEP);
    return ReadChecked(lines);
}
