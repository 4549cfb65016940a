// Whether a firmware file is fit to be sent. A file that the fixed-position
// reader would misread must never reach the device, so the file is checked
// before the enter-update command and again before the transfer header.
#pragma once

#include "firmware_image.h"

#include <string>
#include <string_view>

enum class FirmwareFileStatus {
    Valid,
    NotFound, // missing or unreadable
    NotAFile, // a device, a pipe or a folder: no file whose reading ends
    Damaged,  // not well-formed Intel HEX, or records the reader would not take
    TooLarge, // more bytes than the transfer header's 16-bit size can announce
};

constexpr size_t FIRMWARE_MAX_TRANSFER_SIZE = 0xFFFF;

// What is wrong with the file, in a few English words ("not found"); empty
// for Valid. For tools and logs; the window has its own texts.
const char *FirmwareFileProblem(FirmwareFileStatus status);

// The check's verdict and, when Valid, exactly the image LoadFirmwareImage
// gives for the same text. Both come from one reading of the file.
struct CheckedFirmwareImage {
    FirmwareFileStatus status = FirmwareFileStatus::NotFound;
    FirmwareImage image;
};

// Refused when, in this order of precedence:
// - the file cannot be opened or read: NotFound;
// - it is not a regular file: NotAFile;
// - a line is neither empty nor an Intel HEX record (a colon, hex digit pairs,
//   a byte count that matches, a correct checksum); there is no end-of-file
//   record, or anything follows it; there is no data record; or a data record
//   lies where the reader would not take it (on line 1, or after a line that
//   stops the reading: an empty line or a record without 16 data bytes); a
//   record's type or length is not one the format defines; or the data
//   records do not form one run of addresses (see hex_address_run.h):
//   Damaged;
// - the image is larger than FIRMWARE_MAX_TRANSFER_SIZE: TooLarge.
CheckedFirmwareImage ReadFirmwareFile(const std::u16string &path);
CheckedFirmwareImage ReadFirmwareText(std::string_view text);

// No valid file comes near this: 64 KiB of image is about 190 KB of text.
constexpr size_t FIRMWARE_FILE_MAX_BYTES = 16 * 1024 * 1024;

// The file read once, for the check and for whoever pins its bytes (its hash).
struct FirmwareFile {
    CheckedFirmwareImage checked;
    std::string bytes; // the whole file; empty when it could not be read
};
// As ReadFirmwareFile; a file beyond FIRMWARE_FILE_MAX_BYTES is TooLarge
// without being read further.
FirmwareFile ReadWholeFirmwareFile(const std::u16string &path);
