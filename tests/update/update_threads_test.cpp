// The worker sends and confirms while the window thread handles arrivals and
// removals, the library's thread delivers input reports and painting reads
// the shared texts. Run under ThreadSanitizer this shows the shared state
// race-free; natively it checks that the transfer still comes out whole.
#include "core_recorder.h"
#include "generated_hex.h"
#include "engine_pieces.h"
#include "firmware_check.h"

#include "test_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace {

TEST(UpdateThreads, WorkerSendsWhileNotificationsAndInputReportsArrive)
{
    const std::string path = WriteTempFile("threads.hex", GeneratedHexFile(500, 0), ::testing::TempDir());
    CoreRecorder recorder;
    EnginePieces core{recorder};
    const CheckedFirmwareImage file = ReadFirmwareFile(Utf8ToUtf16(path));
    core.commands.OpenDeviceLink(); // registers the input callback
    recorder.SetReadReply([](int readNumber, uint8_t *buffer) {
        if (readNumber > 3)
            buffer[1] = 1;
    });

    // Both collections present and an update under way: arrivals only open.
    const _DEVICE_STATE command = DeviceState(1, 1, COMMAND_USAGE, COMMAND_USAGE_PAGE);
    const _DEVICE_STATE data = DeviceState(1, 2, DATA_USAGE, DATA_USAGE_PAGE);
    core.registry.OnDeviceMonitor(1, &command);
    core.registry.OnDeviceMonitor(1, &data);
    core.update.StartUpdate(file);
    recorder.Clear();
    // The worker holds after its header until the other threads run, so
    // that they overlap the packets however the threads are scheduled.
    std::atomic<int> running{0};
    recorder.SetEventHook([&](const std::string &event) {
        while (event == "wait 500" && running < 2)
            std::this_thread::yield();
    });
    core.update.OnUpdatePollTimer();

    std::atomic<bool> stop{false};
    std::thread library([&] {
        ++running;
        for (uint8_t i = 0; !stop; ++i)
            recorder.DeliverInputReport({i % 2 ? uint8_t{7} : uint8_t{1}, i, 3, 0, 0, 0, 0, 0, 0});
    });
    std::thread painter([&] {
        ++running;
        size_t seen = 0;
        do {
            seen += core.window.Text().size() + core.state.FirmwareVersion().size() +
                    static_cast<size_t>(core.state.progressState + core.state.updateEnabled);
        } while (!stop);
        EXPECT_GT(seen, 0u);
    });
    // The window thread: the data collection goes and comes back with new ids.
    std::set<std::string> dataIds{"id=0", "id=2"};
    for (uint32_t id = 3; core.update.IsUpdateBusy(); ++id) {
        const _DEVICE_STATE closed = DeviceState(0, id - 1, DATA_USAGE, DATA_USAGE_PAGE);
        const _DEVICE_STATE opened = DeviceState(1, id, DATA_USAGE, DATA_USAGE_PAGE);
        core.registry.OnDeviceMonitor(1, &closed);
        core.registry.OnDeviceMonitor(1, &opened);
        dataIds.insert("id=" + std::to_string(id));
    }
    core.update.JoinWorker();
    stop = true;
    library.join();
    painter.join();

    const std::vector<std::string> packets = recorder.EventsStartingWith("ord4 ");
    ASSERT_EQ(packets.size(), PacketCount(500 * 16 + 1));
    for (const std::string &packet : packets) {
        const std::string id = packet.substr(5, packet.find(' ', 5) - 5);
        ASSERT_EQ(dataIds.count(id), 1u) << packet;
    }
    EXPECT_FALSE(core.state.FirmwareVersion().empty());
    EXPECT_EQ(core.window.Text(), u"Finish!!!");
}

} // namespace
