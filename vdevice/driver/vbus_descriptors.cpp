#include "vbus_descriptors.h"

#include "report_descriptors.h"
#include "vbus.h"

namespace {

constexpr ULONG POOL_TAG = VbusPoolTag('Q', '7', 'N', 'i');

// A growing UTF-16 text in a fixed buffer; anything past the end is cut.
class WideText {
public:
    WideText(WCHAR *buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
    void Append(const WCHAR *text)
    {
        while (*text != L'\0')
            Put(*text++);
    }
    void AppendHex(ULONG value, int digits)
    {
        static const WCHAR HEX[] = L"0123456789ABCDEF";
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            Put(HEX[(value >> shift) & 0xF]);
    }
    // Ends one string of a list; a list ends with one more.
    void EndString() { Put(L'\0'); }
    size_t Length() const { return length_; }

private:
    void Put(WCHAR c)
    {
        if (length_ < capacity_)
            buffer_[length_++] = c;
    }
    WCHAR *buffer_;
    size_t capacity_;
    size_t length_ = 0;
};

constexpr size_t ID_CHARS = 200;

WCHAR *AllocateText()
{
    auto *text = static_cast<WCHAR *>(ExAllocatePoolWithTag(PagedPool, ID_CHARS * sizeof(WCHAR), POOL_TAG));
    if (text != nullptr)
        RtlZeroMemory(text, ID_CHARS * sizeof(WCHAR));
    return text;
}

// The bus's own id for a collection; the HID class driver names its device
// after the part behind the backslash, so paths end up as a composite USB
// device's do: HID\VID_12CF&PID_600B&MI_00.
void AppendDeviceId(WideText &text, const VbusChild &child)
{
    text.Append(L"Q7N0VBUS\\VID_");
    text.AppendHex(child.vendorId, 4);
    text.Append(L"&PID_");
    text.AppendHex(child.productId, 4);
    text.Append(child.collection == Q7N0V_COLLECTION_COMMAND ? L"&MI_00" : L"&MI_01");
}

} // namespace

VbusReportDescriptor VbusDescriptorOf(ULONG collection)
{
    if (collection == Q7N0V_COLLECTION_COMMAND)
        return {Q7N0_COMMAND_DESCRIPTOR, sizeof Q7N0_COMMAND_DESCRIPTOR};
    return {Q7N0_DATA_DESCRIPTOR, sizeof Q7N0_DATA_DESCRIPTOR};
}

bool VbusHasInput(ULONG collection) { return collection == Q7N0V_COLLECTION_COMMAND; }

const WCHAR *VbusManufacturerString() { return L"Vexlor"; }

const WCHAR *VbusProductString(ULONG collection)
{
    return collection == Q7N0V_COLLECTION_COMMAND ? L"Q7N0 (virtual)" : L"Q7N0 (virtual) data";
}

WCHAR *VbusDeviceId(const VbusChild &child)
{
    WCHAR *id = AllocateText();
    if (id != nullptr) {
        WideText text(id, ID_CHARS - 1);
        AppendDeviceId(text, child);
    }
    return id;
}

// Unit, the driver's session stamp and the appearance: a collection that comes
// back is a new device node, as a real device that re-enumerates.
WCHAR *VbusInstanceId(const VbusChild &child, ULONG stamp)
{
    WCHAR *id = AllocateText();
    if (id != nullptr) {
        WideText text(id, ID_CHARS - 1);
        text.AppendHex(child.unit, 2);
        text.Append(L"&");
        text.AppendHex(stamp, 8);
        text.Append(L"&");
        text.AppendHex(child.generation, 4);
    }
    return id;
}

WCHAR *VbusHardwareIds(const VbusChild &child)
{
    WCHAR *ids = AllocateText();
    if (ids != nullptr) {
        WideText text(ids, ID_CHARS - 2); // room for the list's two terminators
        AppendDeviceId(text, child);
        text.Append(L"&REV_");
        text.AppendHex(VBUS_VERSION_NUMBER, 4);
        text.EndString();
        AppendDeviceId(text, child);
        text.EndString();
    }
    return ids;
}

// Wine's HID minidriver installs for this id and passes every HID request to us.
WCHAR *VbusCompatibleIds()
{
    WCHAR *ids = AllocateText();
    if (ids != nullptr) {
        WideText text(ids, ID_CHARS - 2);
        text.Append(L"WINEBUS\\WINE_COMP_HID");
        text.EndString();
    }
    return ids;
}

WCHAR *VbusDescriptionText(ULONG collection)
{
    WCHAR *description = AllocateText();
    if (description != nullptr) {
        WideText text(description, ID_CHARS - 1);
        text.Append(VbusProductString(collection));
    }
    return description;
}
