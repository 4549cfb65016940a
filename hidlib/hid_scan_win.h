// Lists the HID collections attached now, through SetupAPI and hid.dll.
#pragma once

#include <string>
#include <vector>

#include "device_filter_match.h"

struct ScannedCollection {
    std::wstring path;
    CollectionIdentity identity;
};

// Every present HID interface whose attributes and capabilities could be
// read. Interfaces that cannot be opened even for a query are left out.
std::vector<ScannedCollection> ScanHidCollections();
