/*
 * Each call lists or opens the collections afresh and keeps no handle afterwards. FindCollections
 * filters the listing by vendor and product and copies out what each match reports; its paths are
 * what SetOutputReport and WriteReport open. Those two send a report by different routes, a HID
 * control request and a plain file write.
 */
#include "hid_direct_win.h"

#include "failure_log_win.h"
#include "hid_scan_win.h"
#include "scoped_handles_win.h"
#include "system_error_text_win.h"

namespace {

std::wstring StringOf(HANDLE device, decltype(&HidD_GetProductString) query)
{
    // The buffer starts zeroed and its last character is left out of the size passed, so the text
    // stays terminated even when the query fills the rest. A failed query gives its error code in
    // brackets, such as (87), which cannot pass for an empty string.
    wchar_t text[128] = {};
    if (!query(device, text, sizeof text - sizeof(wchar_t)))
        return L"(" + std::to_wstring(GetLastError()) + L")";
    return text;
}

} // namespace

std::vector<DirectCollection> FindCollections(uint16_t vendorId, uint16_t productId)
{
    // The probe asks again and again while it waits: a failure met each time
    // is said once.
    static FailureLog failures;
    std::vector<DirectCollection> found;
    ForEachHidCollection(failures, [&](const HidInterface &hid, HANDLE device, const HIDD_ATTRIBUTES &attributes,
                                       const HIDP_CAPS &caps) {
        if (attributes.VendorID != vendorId || attributes.ProductID != productId)
            return;
        DirectCollection collection;
        collection.path = hid.path;
        collection.unit = hid.unit;
        collection.usage = caps.Usage;
        collection.usagePage = caps.UsagePage;
        collection.inputLength = caps.InputReportByteLength;
        collection.outputLength = caps.OutputReportByteLength;
        collection.product = StringOf(device, HidD_GetProductString);
        collection.serial = StringOf(device, HidD_GetSerialNumberString);
        found.push_back(std::move(collection));
    });
    failures.EndPass();
    return found;
}

std::string SetOutputReport(const std::wstring &path, const uint8_t *report, std::size_t length)
{
    // Without both share flags the open would fail while another handle is reading or writing the
    // collection.
    UniqueHandle device(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device.Valid())
        return SystemErrorText("open the collection");
    // The HID call takes a non-const pointer, so it gets a copy.
    std::vector<uint8_t> buffer(report, report + length);
    if (!HidD_SetOutputReport(device.Get(), buffer.data(), static_cast<ULONG>(buffer.size())))
        return SystemErrorText("HidD_SetOutputReport");
    return {};
}

long WriteReport(const std::wstring &path, const uint8_t *report, std::size_t length, DWORD &error)
{
    UniqueHandle device(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    std::vector<uint8_t> buffer(report, report + length);
    DWORD written = 0;
    if (!device.Valid() ||
        !WriteFile(device.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &written, nullptr)) {
        error = GetLastError();
        // -1 keeps a failure apart from a count of 0 bytes.
        return -1;
    }
    return static_cast<long>(written);
}
