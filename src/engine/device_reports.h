// Every report the updater sends, built in one place, and the one writer per
// collection that sends them: command reports (report id 7 first) with
// ordinal 5 to the command collection, data packets (no report id) with
// ordinal 4 to the data collection. Each write looks the collection's id up
// afresh in DeviceList, so it follows a collection the library reports anew.
#pragma once

#include "device_list.h"
#include "firmware_image.h"
#include "hid_device_api.h"

#include <array>
#include <cstddef>
#include <cstdint>

using Report = std::array<uint8_t, REPORT_LENGTH>;

constexpr uint8_t REPORT_ID_COMMAND = 7;
constexpr uint8_t COMMAND_VERSION_QUERY = 0x80;
constexpr uint8_t COMMAND_3 = 3;
constexpr uint8_t COMMAND_ENTER_UPDATE = 0x30;
constexpr uint8_t COMMAND_TRANSFER_HEADER = 0x32;

// [7, command, byte2, byte3, 0, 0, 0, 0]
Report MakeCommandReport(uint8_t command, uint8_t byte2 = 0, uint8_t byte3 = 0);
// [7, 0x32, size bits 15-8, size bits 7-0, 0, 0, 0, 0]: only the low 16 bits.
Report MakeTransferHeader(size_t imageSize);
// Image bytes 8k to 8k + 7, zero beyond the image.
Report MakeDataPacket(const FirmwareImage &image, size_t packetIndex);
// n / 8 + 1: a last packet of zeros follows an image that fills whole packets.
size_t PacketCount(size_t imageSize);

class ReportWriter {
public:
    ReportWriter(const HidDeviceApi &api, const CollectionList &collections) : api_(api), collections_(collections) {}

    // The command collection's id now (0 while it is not listed).
    uint32_t CommandCollectionId() const;
    // Ordinal 5 to the command collection; false when the library says the
    // write failed.
    bool SendCommand(const Report &report) const { return SendCommandTo(CommandCollectionId(), report); }
    // Ordinal 5 to an id looked up before (a query and its read go to one id).
    bool SendCommandTo(uint32_t deviceId, const Report &report) const;
    // Ordinal 6 from that id into `buffer`, which holds the query just sent.
    void ReadCommandReply(uint32_t deviceId, Report &buffer) const;
    // Ordinal 4 to the data collection; false when the write failed.
    bool SendData(const Report &packet) const;

private:
    const HidDeviceApi &api_;
    const CollectionList &collections_;
};
