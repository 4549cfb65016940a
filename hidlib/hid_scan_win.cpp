#include "hid_scan_win.h"

#include <windows.h>

#include "hid_stack_win.h"
#include <setupapi.h>

#include <memory>

#include "scoped_handles_win.h"

namespace {

struct DeviceInfoListDeleter {
    void operator()(void *list) const { SetupDiDestroyDeviceInfoList(list); }
};
using DeviceInfoList = std::unique_ptr<void, DeviceInfoListDeleter>;

std::wstring InterfacePath(HDEVINFO list, SP_DEVICE_INTERFACE_DATA &interfaceData)
{
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return {};
    std::vector<BYTE> storage(size);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, detail, size, nullptr, nullptr))
        return {};
    return detail->DevicePath;
}

// Opening with no access rights is enough for attributes and capabilities,
// and works for collections the system holds exclusively (keyboards, mice).
bool Identify(const std::wstring &path, CollectionIdentity &identity)
{
    UniqueHandle device(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device.Valid())
        return false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(device.Get(), &attributes))
        return false;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(device.Get(), &preparsed))
        return false;
    HIDP_CAPS caps{};
    const NTSTATUS status = HidP_GetCaps(preparsed, &caps);
    HidD_FreePreparsedData(preparsed);
    if (status != HIDP_STATUS_SUCCESS)
        return false;
    identity = {attributes.VendorID, attributes.ProductID, caps.Usage, caps.UsagePage};
    return true;
}

} // namespace

std::vector<ScannedCollection> ScanHidCollections()
{
    std::vector<ScannedCollection> found;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO rawList = SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (rawList == INVALID_HANDLE_VALUE)
        return found;
    const DeviceInfoList list(rawList);
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(rawList, nullptr, &hidGuid, index, &interfaceData))
            break;
        ScannedCollection collection;
        collection.path = InterfacePath(rawList, interfaceData);
        if (!collection.path.empty() && Identify(collection.path, collection.identity))
            found.push_back(std::move(collection));
    }
    return found;
}
