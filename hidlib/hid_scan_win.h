// The HID collections attached now, as any program can see them without
// reading their reports: the interface paths of the HID class (SetupAPI) and
// each collection's attributes and capabilities (hid.dll). Each failure is
// said in the given log.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device_filter_match.h"
#include "failure_log_win.h"
#include "hid_stack_win.h"

// Usage, page and report lengths of an open collection; `name` says whose
// in a failure.
std::optional<HIDP_CAPS> ReadHidCaps(HANDLE device, const std::string &name, FailureLog &failures);

// A HID interface: its path, and the physical device it belongs to
// (UnitKeyOf; empty when the device nodes above it cannot be read).
struct HidInterface {
    std::wstring path;
    std::wstring unit;
};

// Calls `visit` for every present HID collection whose attributes and
// capabilities could be read, with a handle open for further queries (strings)
// but not for reports. Collections the system holds exclusively (keyboards,
// mice) are among them.
using HidCollectionVisitor = std::function<void(const HidInterface &hid, HANDLE device,
                                                const HIDD_ATTRIBUTES &attributes, const HIDP_CAPS &caps)>;
void ForEachHidCollection(FailureLog &failures, const HidCollectionVisitor &visit);

// The serial number string of an open collection; empty when it has none.
std::wstring HidSerialNumber(HANDLE device);

struct ScannedCollection {
    std::wstring path;
    std::wstring unit;
    std::wstring serial;
    CollectionIdentity identity;
};

// Every present collection the filter selects, with what tells its physical
// device apart.
std::vector<ScannedCollection> ScanHidCollections(FailureLog &failures, const DeviceFilter &filter);
// Likewise, every present collection of one vendor's devices.
std::vector<ScannedCollection> ScanVendorCollections(FailureLog &failures, uint16_t vendorId);
