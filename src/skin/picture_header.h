// The size a picture file says it has, read from its header before anything
// decodes it: a decoder allocates what the header claims, so a file of a few
// bytes can claim gigabytes of pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// Width and height in pixels; 0 x 0 when the header cannot be read.
struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size of a picture in one of the formats OleLoadPicture decodes: BMP
// (Windows and OS/2 headers; a negative height is a top-down picture), GIF
// (the larger of the logical screen and every image in the file), JPEG (its
// frame header) and ICO (the largest image, by the image's own header, not
// the directory's). Another format, a header cut short or a size of 0 gives
// 0 x 0.
PictureSize ReadPictureSize(const uint8_t *bytes, size_t length);

// Whether a picture of that size may be decoded: readable, and no side above
// SKIN_PICTURE_MAX_SIDE.
bool IsDecodablePictureSize(PictureSize size);
