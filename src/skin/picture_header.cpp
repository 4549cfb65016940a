#include "picture_header.h"

#include "skin_limits.h"

#include <algorithm>

namespace {

// Reads fixed-width fields at given offsets; every read past the end gives
// false, so a header cut short is never read beyond its bytes.
class ByteReader {
public:
    ByteReader(const uint8_t *bytes, size_t length) : bytes_(bytes), length_(length) {}

    size_t Length() const { return length_; }
    bool Has(size_t offset, size_t count) const { return offset <= length_ && count <= length_ - offset; }
    bool Byte(size_t offset, uint32_t &value) const { return Read(offset, 1, false, value); }
    bool Little16(size_t offset, uint32_t &value) const { return Read(offset, 2, false, value); }
    bool Little32(size_t offset, uint32_t &value) const { return Read(offset, 4, false, value); }
    bool Big16(size_t offset, uint32_t &value) const { return Read(offset, 2, true, value); }
    bool Big32(size_t offset, uint32_t &value) const { return Read(offset, 4, true, value); }
    bool Matches(size_t offset, const char *text, size_t count) const
    {
        return Has(offset, count) && std::equal(text, text + count, bytes_ + offset,
                                                [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
    }

private:
    bool Read(size_t offset, size_t count, bool bigEndian, uint32_t &value) const
    {
        if (!Has(offset, count))
            return false;
        value = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t byte = bytes_[offset + (bigEndian ? i : count - 1 - i)];
            value = value << 8 | byte;
        }
        return true;
    }

    const uint8_t *bytes_;
    size_t length_;
};

constexpr PictureSize UNREADABLE{};

PictureSize Checked(uint32_t width, uint32_t height)
{
    return width == 0 || height == 0 ? UNREADABLE : PictureSize{width, height};
}

// A device-independent bitmap's header at `offset`: the 12-byte OS/2 core
// header with 16-bit sides, or any later one (40 bytes and up, OS/2 2.x from
// 16) with signed 32-bit sides. `halfHeight` for an icon's image, whose
// height counts its mask too.
PictureSize ReadDibSize(const ByteReader &reader, size_t offset, bool halfHeight)
{
    uint32_t headerSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!reader.Little32(offset, headerSize))
        return UNREADABLE;
    if (headerSize == 12) {
        if (!reader.Little16(offset + 4, width) || !reader.Little16(offset + 6, height))
            return UNREADABLE;
    } else if (headerSize >= 16) {
        if (!reader.Little32(offset + 4, width) || !reader.Little32(offset + 8, height))
            return UNREADABLE;
        // Negative widths mean nothing; a negative height is a top-down picture.
        if (static_cast<int32_t>(width) < 0)
            return UNREADABLE;
        if (static_cast<int32_t>(height) < 0)
            height = 0u - height; // 0x80000000 stays itself: far above any limit
    } else {
        return UNREADABLE;
    }
    return Checked(width, halfHeight ? height / 2 : height);
}

PictureSize ReadBmpSize(const ByteReader &reader) { return ReadDibSize(reader, 14, false); }

// A GIF's decoder sizes its canvas by the logical screen and each image by
// its own descriptor, which may be larger; so every block is walked.
PictureSize ReadGifSize(const ByteReader &reader)
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t flags = 0;
    if (!reader.Little16(6, width) || !reader.Little16(8, height) || !reader.Byte(10, flags))
        return UNREADABLE;
    const auto colourTableBytes = [](uint32_t packed) { return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0u; };
    // Data sub-blocks: a length byte and that many bytes, until a length of 0.
    const auto skipSubBlocks = [&reader](size_t &offset) {
        uint32_t count = 0;
        do {
            if (!reader.Byte(offset, count))
                return false;
            offset += 1 + count;
        } while (count != 0);
        return true;
    };
    size_t offset = 13 + colourTableBytes(flags);
    bool sawImage = false;
    for (;;) {
        uint32_t introducer = 0;
        if (!reader.Byte(offset, introducer))
            return UNREADABLE; // no trailer
        if (introducer == 0x3B)
            break;
        if (introducer == 0x21) { // extension: its label, then sub-blocks
            offset += 2;
            if (!skipSubBlocks(offset))
                return UNREADABLE;
        } else if (introducer == 0x2C) { // image: left, top, width, height, flags
            uint32_t left = 0, top = 0, imageWidth = 0, imageHeight = 0, imageFlags = 0;
            if (!reader.Little16(offset + 1, left) || !reader.Little16(offset + 3, top) ||
                !reader.Little16(offset + 5, imageWidth) || !reader.Little16(offset + 7, imageHeight) ||
                !reader.Byte(offset + 9, imageFlags))
                return UNREADABLE;
            width = std::max(width, left + imageWidth);
            height = std::max(height, top + imageHeight);
            offset += 10 + colourTableBytes(imageFlags) + 1; // and the LZW code size
            if (!skipSubBlocks(offset))
                return UNREADABLE;
            sawImage = true;
        } else {
            return UNREADABLE;
        }
    }
    return sawImage ? Checked(width, height) : UNREADABLE;
}

bool IsJpegFrameMarker(uint32_t marker)
{
    // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The segments after the start-of-image marker, each skipped by its length,
// up to the first frame header. A frame header with height 0 (taken from a
// later DNL segment) or a scan before any frame is unreadable.
PictureSize ReadJpegSize(const ByteReader &reader)
{
    size_t offset = 2;
    for (;;) {
        uint32_t prefix = 0;
        uint32_t marker = 0;
        if (!reader.Byte(offset, prefix) || prefix != 0xFF)
            return UNREADABLE;
        // Any number of 0xFF fill bytes may come before a marker.
        do {
            if (!reader.Byte(++offset, marker))
                return UNREADABLE;
        } while (marker == 0xFF);
        ++offset;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a segment
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00)
            return UNREADABLE;
        uint32_t segmentLength = 0;
        if (!reader.Big16(offset, segmentLength) || segmentLength < 2)
            return UNREADABLE;
        if (IsJpegFrameMarker(marker)) {
            uint32_t height = 0;
            uint32_t width = 0;
            if (segmentLength < 8 || !reader.Big16(offset + 3, height) || !reader.Big16(offset + 5, width))
                return UNREADABLE;
            return Checked(width, height);
        }
        offset += segmentLength;
    }
}

// The directory's sides are one byte each (0 for 256) and say nothing sure:
// each image's own header (a DIB or a PNG) is what a decoder goes by.
PictureSize ReadIcoSize(const ByteReader &reader)
{
    uint32_t count = 0;
    if (!reader.Little16(4, count) || count == 0)
        return UNREADABLE;
    PictureSize largest;
    for (uint32_t entry = 0; entry < count; ++entry) {
        const size_t entryOffset = 6 + size_t{entry} * 16;
        uint32_t imageLength = 0;
        uint32_t imageOffset = 0;
        if (!reader.Little32(entryOffset + 8, imageLength) || !reader.Little32(entryOffset + 12, imageOffset) ||
            !reader.Has(imageOffset, imageLength))
            return UNREADABLE;
        PictureSize image;
        if (reader.Matches(imageOffset, "\x89PNG\r\n\x1a\n", 8)) {
            uint32_t width = 0;
            uint32_t height = 0;
            if (!reader.Matches(imageOffset + 12, "IHDR", 4) || !reader.Big32(imageOffset + 16, width) ||
                !reader.Big32(imageOffset + 20, height))
                return UNREADABLE;
            image = Checked(width, height);
        } else {
            image = ReadDibSize(reader, imageOffset, true);
        }
        if (image.width == 0)
            return UNREADABLE;
        largest = {std::max(largest.width, image.width), std::max(largest.height, image.height)};
    }
    return largest;
}

} // namespace

PictureSize ReadPictureSize(const uint8_t *bytes, size_t length)
{
    const ByteReader reader(bytes, length);
    if (reader.Matches(0, "BM", 2))
        return ReadBmpSize(reader);
    if (reader.Matches(0, "GIF87a", 6) || reader.Matches(0, "GIF89a", 6))
        return ReadGifSize(reader);
    if (reader.Matches(0, "\xFF\xD8", 2))
        return ReadJpegSize(reader);
    if (reader.Matches(0, "\0\0\1\0", 4))
        return ReadIcoSize(reader);
    return UNREADABLE;
}

bool IsDecodablePictureSize(PictureSize size)
{
    return size.width > 0 && size.height > 0 && size.width <= SKIN_PICTURE_MAX_SIDE &&
           size.height <= SKIN_PICTURE_MAX_SIDE;
}
