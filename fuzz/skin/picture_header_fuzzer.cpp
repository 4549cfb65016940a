// Fuzzes the reading of a picture's claimed size from its header. Beyond
// reads outside the bytes it checks the promise the loader relies on: a size
// is either 0 x 0 or has both sides, and a size fit to decode has neither
// side above the limit.
#include "picture_header.h"
#include "skin_limits.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const PictureSize picture = ReadPictureSize(data, size);
    if ((picture.width == 0) != (picture.height == 0))
        std::abort();
    if (IsDecodablePictureSize(picture) &&
        (picture.width > SKIN_PICTURE_MAX_SIDE || picture.height > SKIN_PICTURE_MAX_SIDE))
        std::abort();
    return 0;
}
