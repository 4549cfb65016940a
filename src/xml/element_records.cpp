// The segmented record storage of the element index.
#include "element_records.h"

#include <algorithm>
#include <utility>

#include "reader_limits.h"

namespace {

// Allocates, grows and moves the segments behind ElementRecords. Reserve gets its arrays through
// AllocateRecords, copies records only out of a partly filled last segment, and raises capacity
// once the new segment is in place. SEGMENT_BITS must agree with the shift by 16 and the mask
// 0xFFFF that operator[] uses in the header.
constexpr int SEGMENT_BITS = 16;
constexpr int SEGMENT_RECORDS = 1 << SEGMENT_BITS;

std::unique_ptr<ElementEntry[]> AllocateRecords(int count)
{
    // The unique_ptr frees with delete[], so the allocator must hand out memory from new[]. A null
    // result is passed on for Reserve to test.
    return std::unique_ptr<ElementEntry[]>(CurrentReaderLimits().allocateRecords(static_cast<std::size_t>(count)));
}

} // namespace

ElementRecords::ElementRecords(ElementRecords &&other) noexcept { *this = std::move(other); }

ElementRecords &ElementRecords::operator=(ElementRecords &&other) noexcept
{
    if (this == &other)
        return *this;
    segments = std::move(other.segments);
    capacity = std::exchange(other.capacity, 0);
    segmentSlots = std::exchange(other.segmentSlots, 0);
    other.segments.clear();
    return *this;
}

// Grows the storage a segment at a time, so that a growing index moves at most
// the records of one partly filled segment, never the whole table.
bool ElementRecords::Reserve(int wanted)
{
    if (capacity >= wanted)
        return true;

    const int lastSeg = capacity > 0 ? (capacity - 1) >> SEGMENT_BITS : 0;
    int needSeg = (wanted - 1) >> SEGMENT_BITS;
    // One call adds at most one segment: from 500000 records, a wish for 750000 means segment 11,
    // but lastSeg is 7, so it becomes segment 8 and 589824 records.
    if (needSeg > lastSeg + 1) {
        needSeg = lastSeg + 1;
        wanted = (needSeg + 1) * SEGMENT_RECORDS;
    }
    const int lastHeld = capacity - lastSeg * SEGMENT_RECORDS; // records in segment lastSeg

    std::unique_ptr<ElementEntry[]> filledLast;
    if (needSeg > lastSeg && lastHeld < SEGMENT_RECORDS) {
        filledLast = AllocateRecords(SEGMENT_RECORDS);
        if (!filledLast)
            return false;
    }
    const int newCount = wanted - needSeg * SEGMENT_RECORDS;
    // Both allocations come before any member changes, so a false return leaves the records as
    // they were.
    std::unique_ptr<ElementEntry[]> newSegment = AllocateRecords(newCount);
    if (!newSegment)
        return false;

    if (segmentSlots <= needSeg) {
        segmentSlots = 2 * needSeg + 4;
        segments.reserve(static_cast<size_t>(segmentSlots));
    }
    if (filledLast) {
        if (lastHeld > 0)
            std::copy_n(segments[lastSeg].get(), lastHeld, filledLast.get());
        if (segments.size() <= static_cast<size_t>(lastSeg))
            segments.resize(static_cast<size_t>(lastSeg) + 1);
        segments[lastSeg] = std::move(filledLast);
    }
    // Growth within one segment replaces its array, so the held records move first.
    if (needSeg == lastSeg && lastHeld > 0)
        std::copy_n(segments[lastSeg].get(), lastHeld, newSegment.get());
    if (segments.size() <= static_cast<size_t>(needSeg))
        segments.resize(static_cast<size_t>(needSeg) + 1);
    segments[needSeg] = std::move(newSegment);
    capacity = wanted;
    return true;
}
