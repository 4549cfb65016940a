// Drives the device model the way the updater does, with a clock that moves
// only when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "q7n0_model.h"

using namespace std::chrono_literals;

using Report = std::array<uint8_t, REPORT_LENGTH>;

inline Report Command(uint8_t command, uint8_t b2 = 0, uint8_t b3 = 0) { return {7, command, b2, b3, 0, 0, 0, 0}; }

// A firmware image of `size` bytes (0x11, 0x12, ...) carrying `version`
// where images keep it, when it is long enough.
inline std::vector<uint8_t> MakeImage(std::size_t size, FirmwareVersion version)
{
    std::vector<uint8_t> image(size);
    for (std::size_t index = 0; index < size; ++index)
        image[index] = static_cast<uint8_t>(0x11 + index);
    if (size >= IMAGE_VERSION_OFFSET + 2) {
        image[IMAGE_VERSION_OFFSET] = version.major;
        image[IMAGE_VERSION_OFFSET + 1] = version.minor;
    }
    return image;
}

// Fast timings so that the arithmetic in the tests stays readable.
inline SimSettings TestSettings()
{
    SimSettings settings;
    settings.version = {1, 4};
    settings.leaveDelay = 100ms;
    settings.collectionGap = 10ms;
    settings.absentTime = 1000ms;
    settings.replyDelay = 5ms;
    return settings;
}

class DeviceDriver {
public:
    explicit DeviceDriver(const SimSettings &settings, DeviceStateKeeper *keeper = nullptr) : model(settings, keeper) {}

    // Moves the clock and keeps what the device did.
    void Wait(SimTime delay)
    {
        now += delay;
        for (const DeviceEvent &event : model.AdvanceTo(now))
            events.push_back(event);
    }

    uint16_t IdOf(uint16_t usage) const
    {
        for (const SimCollection &collection : model.PresentCollections()) {
            if (collection.usage == usage)
                return collection.id;
        }
        return 0;
    }
    uint16_t CommandId() const { return IdOf(COMMAND_USAGE); }
    uint16_t DataId() const { return IdOf(DATA_USAGE); }

    ReportOutcome Send(const Report &report) { return model.WriteReport(CommandId(), report.data(), now); }

    // The updater's version query: send, wait 100 ms, read; the reply bytes
    // or the query itself when nothing was read.
    Report QueryVersion()
    {
        Report buffer = Command(0x80);
        model.WriteReport(CommandId(), buffer.data(), now);
        Wait(100ms);
        const ReplyRead read = model.ReadReply(CommandId(), now);
        if (read.status == ReplyRead::Status::Ready)
            buffer = read.reply;
        Wait(900ms);
        return buffer;
    }

    // Header, then n / 8 + 1 packets, as the updater sends an image; returns
    // the outcome of each packet.
    std::vector<ReportOutcome> SendImage(const std::vector<uint8_t> &image)
    {
        const auto size = image.size();
        Send(Command(0x32, static_cast<uint8_t>(size >> 8 & 0xFF), static_cast<uint8_t>(size & 0xFF)));
        Wait(500ms);
        std::vector<ReportOutcome> outcomes;
        for (std::size_t packet = 0; packet <= size / 8; ++packet) {
            std::array<uint8_t, 8> bytes{};
            for (std::size_t index = 0; index < 8 && packet * 8 + index < size; ++index)
                bytes[index] = image[packet * 8 + index];
            outcomes.push_back(model.WriteData(DataId(), bytes.data(), now));
            Wait(packet % 32 == 0 ? 15ms : 5ms);
        }
        return outcomes;
    }

    // Kinds of the events since the last call, e.g. "-C -D +C +D", and a unit
    // plugged in or pulled out with its collections' ids, "out:C1:D2 in:C3:D4".
    std::string TakeEvents()
    {
        std::string text;
        for (const DeviceEvent &event : events) {
            if (!text.empty())
                text += ' ';
            switch (event.kind) {
            case DeviceEvent::Kind::Arrival: text += '+'; break;
            case DeviceEvent::Kind::Removal: text += '-'; break;
            case DeviceEvent::Kind::InputReport: text += 'i'; break;
            case DeviceEvent::Kind::ModeChange:
                text += event.mode == DeviceMode::Update ? "update" : "application";
                continue;
            case DeviceEvent::Kind::PlugIn:
            case DeviceEvent::Kind::Unplug:
                text += event.kind == DeviceEvent::Kind::PlugIn ? "in" : "out";
                for (const SimCollection &collection : event.unitCollections)
                    text += (collection.usage == COMMAND_USAGE ? ":C" : ":D") + std::to_string(collection.id);
                continue;
            }
            text += event.collection.usage == COMMAND_USAGE ? 'C' : 'D';
        }
        events.clear();
        return text;
    }

    Q7N0Model model;
    SimTime now{};
    std::vector<DeviceEvent> events;
};

// What the updater does after a transfer that failed: the enter-update
// command, the re-enumeration (`events`), then the whole image again, which
// the device stores and whose version it then reports.
inline void UpdateAgain(DeviceDriver &device, const std::vector<uint8_t> &image, const std::string &events,
                        const Report &version)
{
    device.Send(Command(0x30));
    device.Wait(std::chrono::seconds(2));
    EXPECT_EQ(device.TakeEvents(), events);
    device.SendImage(image);
    EXPECT_EQ(device.model.StoredImage(), image);
    EXPECT_EQ(device.QueryVersion(), version);
}
