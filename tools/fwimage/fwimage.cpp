// fwimage: shows what the updater would send from a firmware file.
//
//   fwimage FILE              "size: <n>" and the image, or "refused: <status text>"
//   fwimage --unchecked FILE  what the fixed-position reader alone gives
//
// The image is printed as lower-case hex, 32 bytes a line. Exit 0 when an
// image is printed, 1 when the file is refused, 2 on a usage error.
#include "firmware_check.h"
#include "firmware_image.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string FromUtf8(const std::string &text)
{
    std::u16string result;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        i += valid ? length : 1;
        if (!valid || code > 0x10FFFF) {
            result += u'\xFFFD';
        } else if (code >= 0x10000) {
            result += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            result += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            result += static_cast<char16_t>(code);
        }
    }
    return result;
}

void PrintImage(const FirmwareImage &image)
{
    std::printf("size: %zu\n", image.size);
    for (size_t i = 0; i < image.size; ++i)
        std::printf(i % 32 == 31 || i + 1 == image.size ? "%02x\n" : "%02x", static_cast<unsigned>(image.bytes[i]));
}

} // namespace

int main(int argc, char **argv)
{
    const bool unchecked = argc == 3 && std::strcmp(argv[1], "--unchecked") == 0;
    if (argc != 2 && !unchecked) {
        std::fprintf(stderr, "usage: fwimage [--unchecked] FILE\n");
        return 2;
    }
    const std::u16string path = FromUtf8(argv[argc - 1]);
    if (unchecked) {
        PrintImage(LoadFirmwareImage(path));
        return 0;
    }
    const CheckedFirmwareImage checked = ReadFirmwareFile(path);
    if (checked.status != FirmwareFileStatus::Valid) {
        const std::u16string reason = FirmwareFileStatusText(checked.status);
        std::printf("refused: %s\n", std::string(reason.begin(), reason.end()).c_str());
        return 1;
    }
    PrintImage(checked.image);
    return 0;
}
