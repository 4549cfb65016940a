/*
 * Walks the HID interfaces present on the system and turns them into records of path, physical
 * unit, serial number and identity. HidInterfaces lists the paths through SetupAPI;
 * ForEachHidCollection opens each one, reads its attributes and capabilities and hands them to a
 * visitor; ScanSelected supplies that visitor for both public scans. An interface whose path,
 * attributes or capabilities cannot be read is logged and left out, and the walk goes on with the
 * next. Nothing is kept between calls, so each scan shows the devices of that moment.
 */
#include "hid_scan_win.h"
#include "wide_text_win.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>
#include <memory>
#include <type_traits>

#include "scoped_handles_win.h"
#include "unit_chooser.h"

namespace {

using DeviceInfoList = std::unique_ptr<void, ReleaseWith<SetupDiDestroyDeviceInfoList>>;
using PreparsedData = std::unique_ptr<std::remove_pointer_t<PHIDP_PREPARSED_DATA>, ReleaseWith<HidD_FreePreparsedData>>;

// The device id of a device node; empty when it cannot be read.
std::u16string DeviceIdOf(DEVINST node)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN + 1, 0) != CR_SUCCESS)
        return {};
    // wchar_t is 16 bits wide on Windows, so the units are copied one by one without conversion.
    return std::u16string(id, id + wcslen(id));
}

// The physical device of a collection's device node, from its parent and
// grandparent (UnitKeyOf); empty when the node has no parent to read. Not a
// failure: the collection is then grouped by its serial number.
std::wstring UnitOf(DEVINST collectionNode)
{
    DEVINST parent = 0, grandparent = 0;
    if (CM_Get_Parent(&parent, collectionNode, 0) != CR_SUCCESS)
        return {};
    const std::u16string parentId = DeviceIdOf(parent);
    // A missing grandparent is passed on as an empty id: UnitKeyOf then still makes a key from the
    // parent alone.
    const std::u16string grandparentId =
        CM_Get_Parent(&grandparent, parent, 0) == CR_SUCCESS ? DeviceIdOf(grandparent) : std::u16string();
    const std::u16string unit = UnitKeyOf(parentId, grandparentId);
    return ToWide(unit);
}

// Reads the path and device node in the usual two calls, size first and data second. A failure is
// logged and comes back as an empty path, which HidInterfaces skips.
HidInterface InterfaceOf(HDEVINFO list, SP_DEVICE_INTERFACE_DATA &interfaceData, FailureLog &failures)
{
    // The first call only asks for the size, and fails for want of a buffer.
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, nullptr, 0, &size, nullptr);
    // The size is tested, not the return value, because this call reports failure even when it
    // delivers the size.
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        const DWORD error = GetLastError();
        failures.SystemFailure("SetupDiGetDeviceInterfaceDetail (size) of a HID interface", error);
        return {};
    }
    // The structure ends in a path of variable length, so it is laid over a byte buffer of the
    // reported size. The path is copied into the result before the buffer goes.
    std::vector<BYTE> storage(size);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
    // This is the size of the fixed structure, not of the buffer; SetupAPI rejects the call
    // otherwise.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA node{};
    node.cbSize = sizeof node;
    if (!SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, detail, size, nullptr, &node)) {
        const DWORD error = GetLastError();
        failures.SystemFailure("SetupDiGetDeviceInterfaceDetail of a HID interface", error);
        return {};
    }
    return {detail->DevicePath, UnitOf(node.DevInst)};
}

std::vector<HidInterface> HidInterfaces(FailureLog &failures)
{
    std::vector<HidInterface> paths;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    // DIGCF_DEVICEINTERFACE makes the GUID count as an interface class, and DIGCF_PRESENT leaves
    // out devices that are installed but not attached.
    HDEVINFO rawList = SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // Failure is INVALID_HANDLE_VALUE, not null, so it must be caught before the owning pointer
    // takes the handle.
    if (rawList == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        failures.SystemFailure("SetupDiGetClassDevs of the HID interfaces", error);
        return paths;
    }
    const DeviceInfoList list(rawList);
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(rawList, nullptr, &hidGuid, index, &interfaceData)) {
            const DWORD error = GetLastError();
            // Running out of items is the normal end. Any other error is logged and also ends the
            // walk, but the paths found so far are still returned.
            if (error != ERROR_NO_MORE_ITEMS)
                failures.SystemFailure("SetupDiEnumDeviceInterfaces of the HID interfaces", error);
            break;
        }
        HidInterface found = InterfaceOf(rawList, interfaceData, failures);
        if (!found.path.empty())
            paths.push_back(std::move(found));
    }
    return paths;
}

// With no access rights: enough for queries, and possible for collections the
// system holds exclusively.
UniqueHandle OpenForQuery(const std::wstring &path, FailureLog &failures)
{
    // Sharing both reading and writing lets the open succeed beside handles that other programs
    // already hold for either.
    UniqueHandle device(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device.Valid()) {
        // Taken before the message is built, since calls made meanwhile could replace the thread's
        // last error.
        const DWORD error = GetLastError();
        failures.SystemFailure("opening " + DebugText(path) + " for a query", error);
    }
    return device;
}

std::optional<HIDD_ATTRIBUTES> ReadHidAttributes(HANDLE device, const std::string &name, FailureLog &failures)
{
    HIDD_ATTRIBUTES attributes{};
    // hid.dll expects the size to be filled in before the call.
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(device, &attributes)) {
        const DWORD error = GetLastError();
        failures.SystemFailure("HidD_GetAttributes of " + name, error);
        return std::nullopt;
    }
    return attributes;
}

// Shared body of the two scans, which differ only in `select`. The serial number is read only for
// collections that pass it, which spares the others a string query.
template <typename Select>
std::vector<ScannedCollection> ScanSelected(FailureLog &failures, const Select &select)
{
    std::vector<ScannedCollection> found;
    ForEachHidCollection(failures, [&](const HidInterface &hid, HANDLE device, const HIDD_ATTRIBUTES &attributes,
                                       const HIDP_CAPS &caps) {
        const CollectionIdentity identity{attributes.VendorID, attributes.ProductID, caps.Usage, caps.UsagePage};
        if (select(identity))
            found.push_back({hid.path, hid.unit, HidSerialNumber(device), identity});
    });
    return found;
}

} // namespace

std::optional<HIDP_CAPS> ReadHidCaps(HANDLE device, const std::string &name, FailureLog &failures)
{
    PHIDP_PREPARSED_DATA rawPreparsed = nullptr;
    if (!HidD_GetPreparsedData(device, &rawPreparsed)) {
        const DWORD error = GetLastError();
        failures.SystemFailure("HidD_GetPreparsedData of " + name, error);
        return std::nullopt;
    }
    // Owned from here on, so the data is freed on the failing return as well.
    const PreparsedData preparsed(rawPreparsed);
    HIDP_CAPS caps{};
    const NTSTATUS status = HidP_GetCaps(preparsed.get(), &caps);
    // HidP_GetCaps returns its status directly and does not set the last error, hence the text
    // made here. It takes 17 characters and a terminator, within the 32.
    if (status != HIDP_STATUS_SUCCESS) {
        char reason[32];
        std::snprintf(reason, sizeof reason, "status 0x%08lx", static_cast<unsigned long>(status));
        failures.Failure("HidP_GetCaps of " + name, reason);
        return std::nullopt;
    }
    return caps;
}

void ForEachHidCollection(FailureLog &failures, const HidCollectionVisitor &visit)
{
    for (const HidInterface &found : HidInterfaces(failures)) {
        const UniqueHandle device = OpenForQuery(found.path, failures);
        if (!device.Valid())
            continue;
        const std::string name = DebugText(found.path);
        const auto attributes = ReadHidAttributes(device.Get(), name, failures);
        // Capabilities are asked for only once the attributes were read, so a failing device is
        // not logged twice.
        const auto caps = attributes ? ReadHidCaps(device.Get(), name, failures) : std::nullopt;
        // The handle belongs to this pass of the loop: a visitor must not keep it after returning.
        if (caps)
            visit(found, device.Get(), *attributes, *caps);
    }
}

std::wstring HidSerialNumber(HANDLE device)
{
    // The buffer is the most a USB string descriptor holds, and one more.
    wchar_t serial[128] = {};
    // The length is in bytes and holds back one character: 256 - 2 = 254 bytes, or 127 characters.
    // The last element therefore stays zero and the text is terminated.
    if (!HidD_GetSerialNumberString(device, serial, sizeof serial - sizeof(wchar_t)))
        return {};
    return serial;
}

std::vector<ScannedCollection> ScanHidCollections(FailureLog &failures, const DeviceFilter &filter)
{
    return ScanSelected(failures, [&](const CollectionIdentity &identity) { return FilterMatches(filter, identity); });
}

std::vector<ScannedCollection> ScanVendorCollections(FailureLog &failures, uint16_t vendorId)
{
    // Usage and usage page are not looked at, so one device can appear with several collections.
    return ScanSelected(failures, [&](const CollectionIdentity &identity) { return identity.vendorId == vendorId; });
}
