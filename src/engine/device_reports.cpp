/*
 * Builds the fixed-length reports and hands them to the library, looking the target id up in the
 * collection list just before a write, or taking it from the caller when a query and its read must
 * share one.
 */
#include "device_reports.h"

Report MakeCommandReport(uint8_t command, uint8_t byte2, uint8_t byte3)
{
    return Report{REPORT_ID_COMMAND, command, byte2, byte3, 0, 0, 0, 0};
}

Report MakeTransferHeader(size_t imageSize)
{
    return MakeCommandReport(COMMAND_TRANSFER_HEADER, static_cast<uint8_t>((imageSize >> 8) & 0xFF),
                             static_cast<uint8_t>(imageSize & 0xFF));
}

Report MakeDataPacket(const FirmwareImage &image, size_t packetIndex)
{
    Report packet{};
    for (size_t i = 0; i < packet.size(); ++i) {
        // With 8-byte packets and a 20-byte image, packet 2 starts at offset 16: four image bytes,
        // then four zeros.
        const size_t offset = packetIndex * packet.size() + i;
        packet[i] = offset < image.size ? image.bytes[offset] : 0;
    }
    return packet;
}

size_t PacketCount(size_t imageSize) { return imageSize / REPORT_LENGTH + 1; }

uint32_t ReportWriter::CommandCollectionId() const
{
    return collections_.FindDeviceId(COMMAND_USAGE, COMMAND_USAGE_PAGE);
}

bool ReportWriter::SendCommandTo(uint32_t deviceId, const Report &report) const
{
    return api_.writeReport(deviceId, report.data(), REPORT_LENGTH, 0) != 0;
}

void ReportWriter::ReadCommandReply(uint32_t deviceId, Report &buffer) const
{
    api_.readReport(deviceId, buffer.data(), REPORT_LENGTH, 0);
}

bool ReportWriter::SendData(const Report &packet) const
{
    // An unlisted data collection gives id 0; the write is still attempted and the library's
    // result decides.
    const uint32_t deviceId = collections_.FindDeviceId(DATA_USAGE, DATA_USAGE_PAGE);
    return api_.writeData(deviceId, packet.data(), REPORT_LENGTH, 0) != 0;
}
