// The HID requests that Wine's minidriver passes down to a child: identity,
// descriptors, strings, reads and writes. Every buffer comes from the class
// driver in kernel mode, but its length is checked all the same.
#include "vbus.h"

#include "vbus_descriptors.h"
#include "vbus_hid.h"
#include "vbus_log.h"

namespace {

struct Buffers {
    void *output; // UserBuffer
    ULONG outputLength;
    void *input; // Type3InputBuffer
    ULONG inputLength;
};

Buffers BuffersOf(IRP *irp)
{
    const IO_STACK_LOCATION *stack = IoGetCurrentIrpStackLocation(irp);
    return {irp->UserBuffer, stack->Parameters.DeviceIoControl.OutputBufferLength,
            stack->Parameters.DeviceIoControl.Type3InputBuffer, stack->Parameters.DeviceIoControl.InputBufferLength};
}

NTSTATUS CopyOut(IRP *irp, const void *data, ULONG length)
{
    const Buffers buffers = BuffersOf(irp);
    if (buffers.output == nullptr || buffers.outputLength < length)
        return VbusCompleteIrp(irp, STATUS_BUFFER_TOO_SMALL, 0);
    RtlCopyMemory(buffers.output, data, length);
    return VbusCompleteIrp(irp, STATUS_SUCCESS, length);
}

NTSTATUS DeviceDescriptor(const VbusChild &child, IRP *irp)
{
    VhidDescriptor descriptor{};
    descriptor.bLength = sizeof descriptor;
    descriptor.bDescriptorType = VHID_HID_DESCRIPTOR_TYPE;
    descriptor.bcdHID = 0x0111;
    descriptor.bNumDescriptors = 1;
    descriptor.DescriptorList[0].bReportType = VHID_REPORT_DESCRIPTOR_TYPE;
    descriptor.DescriptorList[0].wReportLength = VbusDescriptorOf(child.collection).length;
    return CopyOut(irp, &descriptor, sizeof descriptor);
}

NTSTATUS ReportDescriptor(const VbusChild &child, IRP *irp)
{
    const VbusReportDescriptor descriptor = VbusDescriptorOf(child.collection);
    return CopyOut(irp, descriptor.bytes, descriptor.length);
}

NTSTATUS Attributes(const VbusChild &child, IRP *irp)
{
    VhidDeviceAttributes attributes{};
    attributes.Size = sizeof attributes;
    attributes.VendorID = child.vendorId;
    attributes.ProductID = child.productId;
    attributes.VersionNumber = VBUS_VERSION_NUMBER;
    return CopyOut(irp, &attributes, sizeof attributes);
}

NTSTATUS String(const VbusChild &child, IRP *irp)
{
    const Buffers buffers = BuffersOf(irp);
    // The string id travels in the input pointer itself, not behind it.
    const ULONG id = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(buffers.input) & 0xFFFF);
    const WCHAR *text = nullptr;
    if (id == VHID_STRING_MANUFACTURER || id == VHID_WINE_STRING_MANUFACTURER)
        text = VbusManufacturerString();
    else if (id == VHID_STRING_PRODUCT || id == VHID_WINE_STRING_PRODUCT)
        text = VbusProductString(child.collection);
    else if (id == VHID_STRING_SERIAL || id == VHID_WINE_STRING_SERIAL)
        text = child.serial;
    if (text == nullptr)
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    ULONG length = 0;
    while (text[length] != L'\0')
        ++length;
    return CopyOut(irp, text, (length + 1) * sizeof(WCHAR));
}

// IOCTL_HID_WRITE_REPORT and IOCTL_HID_SET_OUTPUT_REPORT: the packet points
// at the report, which starts with its id for the command collection; for
// the data collection the class driver has already dropped the leading 0.
NTSTATUS Write(VbusChild &child, IRP *irp, ULONG source)
{
    const Buffers buffers = BuffersOf(irp);
    const auto *packet = static_cast<const VhidXferPacket *>(buffers.output);
    if (packet == nullptr || (buffers.inputLength != 0 && buffers.inputLength < sizeof(VhidXferPacket)))
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    if (packet->reportBuffer == nullptr || packet->reportBufferLen == 0 || packet->reportBufferLen > 64)
        return VbusCompleteIrp(irp, STATUS_INVALID_PARAMETER, 0);
    const NTSTATUS status = VbusHostWrote(child, source, packet->reportBuffer, packet->reportBufferLen);
    // Wine's class driver takes one from this count for reports with an id.
    return VbusCompleteIrp(irp, status, NT_SUCCESS(status) ? packet->reportBufferLen : 0);
}

} // namespace

NTSTATUS VbusChildHidRequest(DEVICE_OBJECT *device, IRP *irp)
{
    VbusChild &child = *static_cast<VbusChild *>(device->DeviceExtension);
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    switch (code) {
    case VHID_GET_DEVICE_DESCRIPTOR: return DeviceDescriptor(child, irp);
    case VHID_GET_REPORT_DESCRIPTOR: return ReportDescriptor(child, irp);
    case VHID_GET_DEVICE_ATTRIBUTES: return Attributes(child, irp);
    case VHID_GET_STRING: return String(child, irp);
    case VHID_READ_REPORT: return VbusReadReport(child, irp);
    case VHID_WRITE_REPORT: return Write(child, irp, Q7N0V_SOURCE_WRITE);
    case VHID_SET_OUTPUT_REPORT: return Write(child, irp, Q7N0V_SOURCE_SET_OUTPUT);
    case VHID_ACTIVATE_DEVICE:
    case VHID_DEACTIVATE_DEVICE: return VbusCompleteIrp(irp, STATUS_SUCCESS, 0);
    default:
        VbusLog("unit %lu collection %lu: HID request %#lx not supported", child.unit, child.collection, code);
        return VbusCompleteIrp(irp, STATUS_NOT_SUPPORTED, 0);
    }
}
