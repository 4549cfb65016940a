// Fuzzes the reading of a hidraw node's sysfs files: the same bytes as a
// report descriptor and as uevent text. Beyond crashes it checks that every
// entry of a node carries the node's identity, and that there are never more
// entries than the descriptor has bytes (each collection takes at least one).
#include "hidraw_listing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> descriptor(data, data + size);
    const std::string uevent(reinterpret_cast<const char *>(data), size);
    if (TopLevelUsages(descriptor).size() > size)
        std::abort();
    const auto identity = ReadHidUevent(uevent);
    const std::string withIdentity = "HID_ID=0003:000012CF:0000600B\nHID_UNIQ=S\n";
    for (const HidapiEntry &entry : EntriesOfNode("/dev/hidraw0", 0x12CF, withIdentity, descriptor)) {
        if (entry.path != "/dev/hidraw0" || entry.productId != 0x600B || entry.serial != u"S")
            std::abort();
    }
    if (identity && EntriesOfNode("/dev/hidraw0", identity->vendorId, uevent, {}).empty())
        std::abort(); // a node with an identity is listed, with or without collections
    return 0;
}
