/*
 * Moves unit records and serials across the library's C boundary within fixed bounds.
 */
#include "unit_choice.h"

#include <algorithm>

HidUnitInfo MakeUnitInfo(uint16_t vendorId, uint16_t productId, const std::u16string &serial)
{
    HidUnitInfo info{};
    info.vendorId = vendorId;
    info.productId = productId;
    // A 127-character serial is cut to 126; the zeroed record supplies the NUL.
    const std::size_t length = std::min<std::size_t>(serial.size(), UNIT_SERIAL_CHARS - 1);
    std::copy_n(serial.begin(), length, info.serial);
    return info;
}

uint32_t CopyUnitInfos(const std::vector<HidUnitInfo> &attached, HidUnitInfo *units, uint32_t capacity)
{
    if (units != nullptr)
        std::copy_n(attached.begin(), std::min<std::size_t>(attached.size(), capacity), units);
    // Five attached with capacity 2 copies two but returns 5.
    return static_cast<uint32_t>(attached.size());
}

std::optional<std::u16string> ReadChosenSerial(const char16_t *serial)
{
    if (serial == nullptr)
        return std::u16string();
    // The NUL may sit at index 126 at the latest, so 126 characters pass.
    for (uint32_t length = 0; length < UNIT_SERIAL_CHARS; ++length) {
        if (serial[length] == u'\0')
            return std::u16string(serial, length);
    }
    return std::nullopt;
}
