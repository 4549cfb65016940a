// fwimage: shows what the updater would send from a firmware file.
//
//   fwimage FILE              "size: <n>" and the image, or "refused: firmware file <problem>"
//   fwimage --unchecked FILE  what the fixed-position reader alone gives
//
// The image is printed as lower-case hex, 32 bytes a line. Exit 0 when an
// image is printed, 1 when the file is refused, 2 on a usage error.
#include "firmware_check.h"
#include "firmware_image.h"

#include "utf8_text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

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
    const std::u16string path = Utf8ToUtf16(argv[argc - 1]);
    if (unchecked) {
        PrintImage(LoadFirmwareImage(path));
        return 0;
    }
    const CheckedFirmwareImage checked = ReadFirmwareFile(path);
    if (checked.status != FirmwareFileStatus::Valid) {
        std::printf("refused: firmware file %s\n", FirmwareFileProblem(checked.status));
        return 1;
    }
    PrintImage(checked.image);
    return 0;
}
