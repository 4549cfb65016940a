// Whether the records of an Intel HEX file are of the types and lengths the
// format defines, and its data records, in file order, lie at one unbroken
// run of absolute addresses. The fixed-position reader joins data
// records in file order, so a file whose records are out of order, leave a gap
// or overlap would put bytes at the wrong place in the image.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t HEX_RECORD_DATA = 0x00;
constexpr uint8_t HEX_RECORD_END_OF_FILE = 0x01;
constexpr uint8_t HEX_RECORD_EXTENDED_SEGMENT = 0x02;
constexpr uint8_t HEX_RECORD_START_SEGMENT = 0x03;
constexpr uint8_t HEX_RECORD_EXTENDED_LINEAR = 0x04;
constexpr uint8_t HEX_RECORD_START_LINEAR = 0x05;

// The fields of one well-formed record that decide where its data lies.
struct HexRecordPlace {
    uint8_t type = 0;
    uint16_t offset = 0;      // the record's 16-bit address field
    uint8_t dataCount = 0;    // its byte count
    uint16_t leadingWord = 0; // its first two data bytes, big-endian (0 when fewer)
};

class HexAddressRun {
public:
    // Takes the next record; false once the run is broken, and from then on.
    // Broken by: a data record that does not start where the previous one
    // ended, or that runs past the end of its 64 KiB segment; a data record
    // after a start-address record; an address record without exactly two
    // data bytes, a start-address record without exactly four, an
    // end-of-file record with data; a record of a type other than 00 to 05.
    // The first data record may start anywhere.
    bool Take(const HexRecordPlace &record);

private:
    bool TakeData(const HexRecordPlace &record);

    uint64_t base_ = 0; // from the last extended segment or linear record
    uint64_t end_ = 0;  // absolute address after the last data record
    bool sawData_ = false;
    bool sawStartAddress_ = false;
    bool broken_ = false;
};
