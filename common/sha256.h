// SHA-256 of a byte string, as lower-case hex: pins a firmware file to the
// exact bytes a production line approved. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string Sha256Hex(const uint8_t *bytes, size_t count);
inline std::string Sha256Hex(const std::string &bytes)
{
    return Sha256Hex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}
