#include "hex_address_run.h"

namespace {

constexpr uint64_t SEGMENT_SIZE = 0x10000;
constexpr uint8_t ADDRESS_RECORD_DATA_COUNT = 2;
constexpr uint8_t START_ADDRESS_RECORD_DATA_COUNT = 4;

} // namespace

bool HexAddressRun::Take(const HexRecordPlace &record)
{
    if (broken_)
        return false;
    switch (record.type) {
    case HEX_RECORD_DATA: broken_ = !TakeData(record); break;
    case HEX_RECORD_EXTENDED_SEGMENT:
        broken_ = record.dataCount != ADDRESS_RECORD_DATA_COUNT;
        base_ = uint64_t{record.leadingWord} << 4;
        break;
    case HEX_RECORD_EXTENDED_LINEAR:
        broken_ = record.dataCount != ADDRESS_RECORD_DATA_COUNT;
        base_ = uint64_t{record.leadingWord} << 16;
        break;
    case HEX_RECORD_START_SEGMENT:
    case HEX_RECORD_START_LINEAR:
        broken_ = record.dataCount != START_ADDRESS_RECORD_DATA_COUNT;
        sawStartAddress_ = true;
        break;
    case HEX_RECORD_END_OF_FILE: broken_ = record.dataCount != 0; break;
    // The reader copies the bytes of any record it meets; a type the format
    // does not define would put bytes of unknown meaning into the image.
    default: broken_ = true; break;
    }
    return !broken_;
}

bool HexAddressRun::TakeData(const HexRecordPlace &record)
{
    // A linker writes the start address after the last data; data after it
    // means the records were put together out of order.
    if (sawStartAddress_)
        return false;
    // Intel HEX wraps such a record to the start of its segment, which the
    // reader, joining bytes in file order, cannot follow.
    if (uint64_t{record.offset} + record.dataCount > SEGMENT_SIZE)
        return false;
    const uint64_t start = base_ + record.offset;
    if (sawData_ && start != end_)
        return false;
    sawData_ = true;
    end_ = start + record.dataCount;
    return true;
}
