// Fuzzes the firmware image reader and its check on arbitrary file text.
// Beyond crashes it checks the check's promises: a valid text gives exactly
// the reader's image and fits the transfer header; nothing is ever set
// beyond an image.
#include "firmware_check.h"
#include "firmware_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const FirmwareImage unchecked = LoadFirmwareImageFromText(text);
    const CheckedFirmwareImage checked = ReadFirmwareText(text);
    if (unchecked.size > FIRMWARE_IMAGE_CAPACITY || unchecked.bytes.size() != FIRMWARE_IMAGE_CAPACITY)
        std::abort();
    for (size_t i = unchecked.size; i < unchecked.bytes.size(); ++i) {
        if (unchecked.bytes[i] != 0)
            std::abort();
    }
    if (checked.status == FirmwareFileStatus::Valid) {
        if (checked.image.size == 0 || checked.image.size > FIRMWARE_MAX_TRANSFER_SIZE ||
            checked.image.size != unchecked.size || checked.image.bytes != unchecked.bytes)
            std::abort();
    } else if (checked.status == FirmwareFileStatus::NotFound || checked.image.size != 0) {
        std::abort(); // text in memory is always readable; a refusal carries no image
    }
    return 0;
}
