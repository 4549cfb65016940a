/*
 * Starts an engine on a thread of its own and checks which thread its work runs on, what it
 * records and how it ends. A recorder stands in for the device library and logs its calls as
 * events. Tests post device records through the window handle, then queue a job with Run, whose
 * return shows that the earlier posts were handled. Open has to run first, as a job on the engine
 * thread.
 */
#include "engine_host_posix.h"

#include "core_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// The link's side: ordinal 2's window is the sink's address, and the link
// posts from a thread of its own.
HidNotificationSink &SinkOf(uintptr_t window) { return *reinterpret_cast<HidNotificationSink *>(window); }

std::string Ord2Of(uintptr_t window)
{
    // At most 40 characters: 10 before the number, 20 digits for a 64-bit handle and 10 after it,
    // so 64 bytes hold it with the NUL.
    char text[64];
    std::snprintf(text, sizeof text, "ord2 hwnd=%" PRIuPTR " msg=0x502", window);
    return text;
}

struct EngineHostTest : ::testing::Test {
    CoreRecorder recorder;
    // Declared after the recorder, so destroyed before it: the engine thread still records events
    // while it ends.
    std::unique_ptr<EngineThread> host = StartEngineThread(recorder.Api(), recorder, recorder, recorder, {});

    // What the engine thread sees of the list after everything posted before.
    size_t CollectionsSeen()
    {
        size_t count = 0;
        // The job writes a local through a reference, so this depends on Run returning only after
        // the job has run.
        host->Run([&count](UpdateEngine &engine) { count = engine.State().DeviceList.Count(); });
        return count;
    }
};

TEST_F(EngineHostTest, TheLinksNotificationsReachTheEngineOnItsThread)
{
    ASSERT_TRUE(host->Started());
    std::thread::id engineThread;
    host->Run([&](UpdateEngine &engine) {
        engineThread = std::this_thread::get_id();
        engine.Open();
    });
    auto &window = dynamic_cast<MainWindow &>(*host);
    const std::vector<std::string> opened = recorder.EventsStartingWith("ord2");
    ASSERT_EQ(opened, (std::vector<std::string>{Ord2Of(window.Handle())}));

    // Command 3 goes out from the registry when the unit is complete: on the engine's thread.
    std::mutex mutex;
    std::thread::id command3Thread;
    recorder.SetEventHook([&](const std::string &event) {
        // The prefix picks the event's kind; the spaces around 07 03 make it match whole bytes.
        if (event.rfind("ord5", 0) == 0 && event.find(" 07 03 ") != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex);
            command3Thread = std::this_thread::get_id();
        }
    });
    // Post carries only the record's address, so the records are static and stay valid whenever
    // the engine reads them.
    static const _DEVICE_STATE command = DeviceState(1, 1, COMMAND_USAGE, COMMAND_USAGE_PAGE);
    static const _DEVICE_STATE data = DeviceState(1, 2, DATA_USAGE, DATA_USAGE_PAGE);
    std::thread link([&] {
        SinkOf(window.Handle()).Post(MSG_DEVICE_MONITOR, 1, reinterpret_cast<uintptr_t>(&command));
        SinkOf(window.Handle()).Post(MSG_DEVICE_MONITOR, 1, reinterpret_cast<uintptr_t>(&data));
    });
    // Both posts are queued once the thread is joined, so the counting job lands behind them.
    link.join();
    EXPECT_EQ(CollectionsSeen(), 2u);
    std::lock_guard<std::mutex> lock(mutex);
    // Had command 3 never gone out, its id would still be the default one, which equals no running
    // thread's, and this fails too.
    EXPECT_EQ(command3Thread, engineThread);
    EXPECT_NE(engineThread, std::this_thread::get_id());
}

TEST_F(EngineHostTest, TheEnginesOwnPostsAndOtherMessagesChangeNothing)
{
    host->Run([](UpdateEngine &engine) { engine.Open(); });
    auto &window = dynamic_cast<MainWindow &>(*host);
    // Drops what Open recorded, so the final check sees only what the posts cause.
    recorder.Clear();
    window.PostToWindow(MSG_PROGRESS, 3, 0);
    window.PostToWindow(0x1234, 1, 0);
    // A removal of a collection it never had: the list stays empty.
    static const _DEVICE_STATE gone = DeviceState(0, 9, DATA_USAGE, DATA_USAGE_PAGE);
    SinkOf(window.Handle()).Post(MSG_DEVICE_MONITOR, 1, reinterpret_cast<uintptr_t>(&gone));
    EXPECT_EQ(CollectionsSeen(), 0u);
    EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(EngineHostTest, ItsEndClosesTheLinkOnItsThreadAndLast)
{
    host->Run([](UpdateEngine &engine) { engine.Open(); });
    std::thread::id engineThread;
    host->Run([&engineThread](UpdateEngine &) { engineThread = std::this_thread::get_id(); });
    std::thread::id closedOn;
    recorder.SetEventHook([&closedOn](const std::string &event) {
        if (event == "ord3")
            closedOn = std::this_thread::get_id();
    });
    // The checks below rely on reset returning only after the engine thread has recorded its last
    // event.
    host.reset();
    const std::vector<std::string> events = recorder.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "ord3");
    EXPECT_EQ(closedOn, engineThread);
}

} // namespace
