// The simulated library's runtime with its real threads and clock: what the
// window and the callback receive, when, and what the log and image file hold.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "runtime_test_support.h"

namespace {

// Guards inputReports, which the library's delivery thread fills while the test thread reads it.
// The callback is a plain function and has no fixture to write to, so all three objects live at
// namespace scope and outlast each test.
std::mutex inputMutex;
std::condition_variable inputArrived;
std::vector<std::vector<uint8_t>> inputReports;

void HIDDEVICE_CALL RecordInput(uintptr_t, const uint8_t *report, uintptr_t length)
{
    std::lock_guard<std::mutex> lock(inputMutex);
    // Copies the bytes, so that what is recorded doesn't depend on the library's buffer once the
    // callback has returned.
    inputReports.emplace_back(report, report + length);
    inputArrived.notify_all();
}

// Input reports come from the library's thread; waits until `count` have come (or 5 s).
std::vector<std::vector<uint8_t>> WaitForInputReports(std::size_t count)
{
    std::unique_lock<std::mutex> lock(inputMutex);
    // The condition is tested before sleeping, so reports that came earlier count too. When time
    // runs out, the list is returned as it stands, perhaps too short, so callers check its size
    // before indexing.
    inputArrived.wait_for(lock, std::chrono::seconds(5), [&] { return inputReports.size() >= count; });
    return inputReports;
}

// The poster is a fixture member and each test's runtime is a local, so the poster outlives the
// runtime whose thread posts to it. It also starts empty for each test.
class SimRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reports of an earlier test would otherwise still be in the namespace-scope list and
        // satisfy a wait at once.
        std::lock_guard<std::mutex> lock(inputMutex);
        inputReports.clear();
    }

    void Open(SimRuntime &runtime) { EXPECT_EQ(OpenLikeTheUpdater(runtime, RecordInput), 1); }

    RecordingPoster poster;
};

TEST_F(SimRuntimeTest, StartWatchingRefusesAbsentWrongOrUnfilteredDevices)
{
    const auto folder = WorkFolder("refuse");
    struct Case {
        const char *label;
        bool attached;
        uint16_t productId;
        bool setFilter;
    };
    // Each case has one thing wrong and the rest right, so a result of 0 can only come from that
    // one condition.
    const Case cases[] = {
        {"absent", false, Q7N0_PRODUCT_ID, true},
        {"wrong model", true, 0x600C, true},
        {"no filter set", true, Q7N0_PRODUCT_ID, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SettingsParse settings = FastSettings(folder);
        settings.settings.attached = c.attached;
        settings.settings.productId = c.productId;
        // A new runtime for each case keeps the filter set in the first two from carrying over to
        // the third, which needs none.
        SimRuntime runtime(settings, "test", poster);
        const DeviceFilter filter = MakeQ7N0Filter();
        if (c.setFilter)
            runtime.SetFilter(&filter);
        EXPECT_EQ(runtime.StartWatching(WINDOW, MSG_DEVICE_MONITOR), 0);
    }
    std::this_thread::sleep_for(50ms);
    // The cases share the fixture's poster, so this one count covers all three.
    EXPECT_EQ(poster.Count(), 0u);
}

TEST_F(SimRuntimeTest, WholeConversationThroughTheOrdinals)
{
    const auto folder = WorkFolder("conversation");
    SimRuntime runtime(FastSettings(folder), "test", poster);
    Open(runtime);

    // Arrivals of both collections, posted later from the library's thread.
    auto posted = poster.WaitFor(2);
    ASSERT_EQ(posted.size(), 2u);
    for (const Posted &p : posted) {
        EXPECT_EQ(p.window, WINDOW);
        EXPECT_EQ(p.message, MSG_DEVICE_MONITOR);
        EXPECT_NE(p.thread, std::this_thread::get_id());
        EXPECT_EQ(p.copy.state, 1u);
    }
    EXPECT_EQ(posted[0].copy.dwDeviceID, 1u);
    EXPECT_EQ(posted[0].copy.usage, COMMAND_USAGE);
    EXPECT_EQ(posted[0].copy.usagePage, COMMAND_USAGE_PAGE);
    EXPECT_EQ(posted[1].copy.dwDeviceID, 2u);
    EXPECT_EQ(posted[1].copy.usage, DATA_USAGE);
    EXPECT_EQ(posted[1].copy.usagePage, DATA_USAGE_PAGE);

    EXPECT_EQ(QueryVersion(runtime, 1), (std::array<uint8_t, 8>{7, 1, 4, 0, 0, 0, 0, 0}));

    // Enter update mode: both go and come back with new ids.
    const uint8_t enterUpdate[8] = {7, 0x30, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(runtime.WriteReport(1, enterUpdate, 8), 1);
    posted = poster.WaitFor(6);
    ASSERT_EQ(posted.size(), 6u);
    // State 0 is a removal and 1 an arrival. Posts 2 to 5 are therefore ids 1 and 2 leaving, then
    // 3 and 4 arriving; ids go on counting up, and later calls must use the new ones.
    const uint32_t states[] = {0, 0, 1, 1};
    const uint32_t ids[] = {1, 2, 3, 4};
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(posted[2 + index].copy.state, states[index]);
        EXPECT_EQ(posted[2 + index].copy.dwDeviceID, ids[index]);
    }
    // Earlier records still hold what they were posted with.
    EXPECT_EQ(posted[0].record->dwDeviceID, 1u);
    EXPECT_EQ(posted[0].record->state, 1u);

    // Header and packets of a 264-byte image carrying version 3.9.
    std::vector<uint8_t> image(264);
    // The cast keeps the low eight bits: index 37 gives 259 and stores 3. The version bytes are
    // written afterwards, since this loop would overwrite them.
    for (std::size_t index = 0; index < image.size(); ++index)
        image[index] = static_cast<uint8_t>(index * 7);
    image[IMAGE_VERSION_OFFSET] = 3;
    image[IMAGE_VERSION_OFFSET + 1] = 9;
    // The size goes high byte first: 0x01, 0x08 is 1 * 256 + 8 = 264.
    const uint8_t header[8] = {7, 0x32, 0x01, 0x08, 0, 0, 0, 0};
    EXPECT_EQ(runtime.WriteReport(3, header, 8), 1);
    // The bound is inclusive so that a partly filled last packet is sent. Here 264 / 8 = 33 and
    // packets 0 to 32 already hold the whole image, so packet 33 is all zeros. The device ignores
    // it, yet the write still returns 1, as the log lines below show.
    for (std::size_t packet = 0; packet <= image.size() / 8; ++packet) {
        uint8_t bytes[8] = {};
        for (std::size_t index = 0; index < 8 && packet * 8 + index < image.size(); ++index)
            bytes[index] = image[packet * 8 + index];
        EXPECT_EQ(runtime.WriteData(4, bytes, 8), 1);
    }
    // Read without waiting: the file has to be complete by the time the write that finishes the
    // image returns.
    const std::string stored = ReadText(folder / "image.bin");
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), image);
    // In update mode the answer is the stored image's version, 3.9, no longer the application's
    // 1.4.
    EXPECT_EQ(QueryVersion(runtime, 3), (std::array<uint8_t, 8>{7, 3, 9, 0, 0, 0, 0, 0}));

    // Command 3: back in application mode, with ids 5 and 6.
    const uint8_t command3[8] = {7, 3, 0, 0, 0, 0, 0, 0};
    runtime.WriteReport(3, command3, 8);
    posted = poster.WaitFor(10);
    ASSERT_EQ(posted.size(), 10u);
    EXPECT_EQ(posted[9].copy.dwDeviceID, 6u);
    EXPECT_EQ(QueryVersion(runtime, 5), (std::array<uint8_t, 8>{7, 3, 9, 0, 0, 0, 0, 0}));
    // Every answer also reached the callback, before watching stops and drops what is undelivered.
    const auto inputs = WaitForInputReports(3);
    // Stopping before the log is read also puts the stop's own ord3 line into it.
    runtime.StopWatching();
    ASSERT_EQ(inputs.size(), 3u);
    // The second of three answers, one for each QueryVersion. An input report is nine bytes long,
    // one zero more than the eight that a read returns.
    EXPECT_EQ(inputs[1], (std::vector<uint8_t>{7, 3, 9, 0, 0, 0, 0, 0, 0}));

    // The log: a time with three decimals, then the event and its fields.
    const std::string log = ReadText(folder / "sim.log");
    const std::regex line(R"(\d+\.\d{3} [a-z0-9-]+( \S+)*)");
    std::istringstream lines(log);
    std::string text;
    while (std::getline(lines, text))
        EXPECT_TRUE(std::regex_match(text, line)) << text;
    // Each text starts with the space after the time, which differs from run to run, and ends with
    // the newline, so a line with extra fields at its end doesn't match.
    for (const char *expected : {
             " open settings=test attached=1 vendor=12cf product=600b mode=application version=1.4\n",
             " ord7 vendor=12cf product=600b pairs=ff00:ff00,0001:ff01 result=1\n",
             " ord2 window=1234 message=0502 result=1\n",
             " notify id=1 state=1 usage=0001 page=ff01 posted=1\n",
             " ord5 id=1 data=0780000000000000 outcome=accepted result=1\n",
             " ord6 id=1 data=0701040000000000 result=1\n",
             " input id=1 data=070104000000000000\n",
             " ord5 id=1 data=0730000000000000 outcome=accepted result=1\n",
             " device mode=update\n",
             " ord5 id=3 data=0732010800000000 outcome=accepted result=1\n",
             " ord4 id=4 data=0000000000000000 outcome=ignored result=1\n",
             " store size=264 version=3.9 file=written\n",
             " device mode=application\n",
             " ord3 watching=1 result=1\n",
         })
        EXPECT_NE(log.find(expected), std::string::npos) << expected;
}

// A device that answers after 300 ms: ordinal 6 returns at once with the
// buffer as it was, and the answer reaches the callback alone, later.
TEST_F(SimRuntimeTest, ALateAnswerReachesTheCallbackAlone)
{
    const auto folder = WorkFolder("late_answer");
    SettingsParse settings = FastSettings(folder);
    settings.settings.lateAnswer = 300ms;
    SimRuntime runtime(settings, "test", poster);
    Open(runtime);
    ASSERT_EQ(poster.WaitFor(2).size(), 2u);

    // Taken before the query is sent, so the time measured includes the whole delay. Taken
    // afterwards, it could come out just under 300 ms.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(QueryVersion(runtime, 1), (std::array<uint8_t, 8>{7, 0x80, 0, 0, 0, 0, 0, 0}));
    {
        // The inner block releases the mutex before WaitForInputReports locks it again; a
        // std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> lock(inputMutex);
        EXPECT_TRUE(inputReports.empty()) << "the answer came before it was due";
    }
    const auto inputs = WaitForInputReports(1);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms);
    EXPECT_EQ(inputs[0], (std::vector<uint8_t>{7, 1, 4, 0, 0, 0, 0, 0, 0}));
    // The delivery thread logs the report once the callback has returned.
    std::string log = ReadText(folder / "sim.log");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The file is read afresh each round, for up to 5 seconds. If the line never comes, the loop
    // just ends and the expectation below fails with the log as its message.
    while (log.find(" input id=1 ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        log = ReadText(folder / "sim.log");
    }
    EXPECT_NE(log.find(" ord6 id=1 data=- result=0\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" input id=1 data=070104000000000000\n"), std::string::npos) << log;
}

TEST_F(SimRuntimeTest, UnknownIdsAndShortBuffersAreIgnored)
{
    const auto folder = WorkFolder("unknown");
    SimRuntime runtime(FastSettings(folder), "test", poster);
    Open(runtime);
    uint8_t query[8] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    // Id 0x10001 has 1 in its low 16 bits, so it would pass for the present id 1 if it were cut to
    // 16 bits.
    for (uint32_t id : {0u, 9u, 0x10001u}) {
        EXPECT_EQ(runtime.WriteReport(id, query, 8), 0);
        EXPECT_EQ(runtime.ReadReport(id, query, 8), 0);
        // An answer would have put the major version, 1, in this byte. The query must also stay
        // intact because it is sent again below.
        EXPECT_EQ(query[1], 0x80);
    }
    // A write shorter than a report is refused whole, unlike the short read below, which succeeds.
    EXPECT_EQ(runtime.WriteReport(1, query, 4), 0);
    EXPECT_EQ(runtime.WriteReport(1, nullptr, 8), 0);
    // A query answered with the buffer shorter than the reply fills only the buffer.
    EXPECT_EQ(runtime.WriteReport(1, query, 8), 1);
    uint8_t shortBuffer[3] = {7, 0x80, 0xEE};
    // The array has three bytes but only two are offered. The reply begins 7, 1, 4, so byte 1
    // becomes 1, and a write past the given length would turn the 0xEE into 4.
    EXPECT_EQ(runtime.ReadReport(1, shortBuffer, 2), 1);
    EXPECT_EQ(shortBuffer[1], 1);
    EXPECT_EQ(shortBuffer[2], 0xEE);
}

TEST_F(SimRuntimeTest, ARefusedWriteReturnsZeroAndIsLogged)
{
    const auto folder = WorkFolder("refused");
    SettingsParse settings = FastSettings(folder);
    settings.settings.refuseEnterUpdate = 1;
    SimRuntime runtime(settings, "test", poster);
    Open(runtime);
    uint8_t enterUpdate[8] = {7, 0x30, 0, 0, 0, 0, 0, 0};
    // The setting of 1 covers one enter-update command: the first is refused and the same bytes
    // are accepted right after.
    EXPECT_EQ(runtime.WriteReport(1, enterUpdate, 8), 0);
    EXPECT_EQ(runtime.WriteReport(1, enterUpdate, 8), 1);
    const std::string log = ReadText(folder / "sim.log");
    EXPECT_NE(log.find(" ord5 id=1 data=0730000000000000 outcome=refused result=0\n"), std::string::npos) << log;
}

TEST_F(SimRuntimeTest, NothingIsDeliveredAfterStopWatchingReturns)
{
    const auto folder = WorkFolder("stop");
    SimRuntime runtime(FastSettings(folder), "test", poster);
    Open(runtime);
    poster.WaitFor(2);
    const uint8_t enterUpdate[8] = {7, 0x30, 0, 0, 0, 0, 0, 0};
    runtime.WriteReport(1, enterUpdate, 8);
    runtime.StopWatching();
    // The stop may fall anywhere in the restart, so the number of posts isn't fixed; it is only
    // compared with itself and used as an offset below.
    const std::size_t count = poster.Count();
    // Gives a stray post time to show. The ids expected below also rely on the restart being over
    // by then.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(poster.Count(), count);

    // Watching again announces what is present now: the device came back
    // meanwhile with new ids, and keeps them across stop and start.
    Open(runtime);
    const auto posted = poster.WaitFor(count + 2);
    ASSERT_EQ(posted.size(), count + 2);
    EXPECT_EQ(posted[count].copy.dwDeviceID, 3u);
    EXPECT_EQ(posted[count + 1].copy.dwDeviceID, 4u);
}

TEST_F(SimRuntimeTest, StartsOnTwoThreadsAtOnceLeaveOneWatcher)
{
    // The window thread re-opens the link on an arrival while the update
    // worker re-opens it after a transfer: both call ordinal 2 at once.
    const auto folder = WorkFolder("concurrent_start");
    SimRuntime runtime(FastSettings(folder), "test", poster);
    const DeviceFilter filter = MakeQ7N0Filter();
    runtime.SetFilter(&filter);
    constexpr int STARTS = 200;
    // Atomic because both threads add their results to it.
    std::atomic<int> started{0};
    auto startRepeatedly = [&] {
        for (int round = 0; round < STARTS; ++round)
            started += runtime.StartWatching(WINDOW, MSG_DEVICE_MONITOR);
    };
    std::thread other(startRepeatedly);
    startRepeatedly();
    other.join();
    // A start while already watching also returns 1, so 2 * 200 calls must add up to 400.
    EXPECT_EQ(started, 2 * STARTS);
    EXPECT_EQ(runtime.StopWatching(), 1);
    const std::size_t count = poster.Count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(poster.Count(), count); // no delivery thread was left behind
}

// Atomic because the test thread sets it and the delivery thread reads it.
std::atomic<SimRuntime *> stoppingRuntime{nullptr};
std::atomic<int> stopsFromCallback{0};

void HIDDEVICE_CALL StopFromCallback(uintptr_t, const uint8_t *, uintptr_t)
{
    stoppingRuntime.load()->StopWatching();
    // Counted only after StopWatching has returned on the delivery thread itself, so a deadlock
    // would leave the counter at 0.
    ++stopsFromCallback;
}

TEST_F(SimRuntimeTest, CallbackMayStopWatchingWithoutDeadlock)
{
    const auto folder = WorkFolder("callback_stop");
    SimRuntime runtime(FastSettings(folder), "test", poster);
    // Must be set before watching starts, since the callback uses the pointer without testing it.
    stoppingRuntime = &runtime;
    const DeviceFilter filter = MakeQ7N0Filter();
    runtime.SetFilter(&filter);
    runtime.SetInputCallback(StopFromCallback);
    ASSERT_EQ(runtime.StartWatching(WINDOW, MSG_DEVICE_MONITOR), 1);
    uint8_t query[8] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    runtime.WriteReport(1, query, 8);
    // Waits up to 10 seconds for the answer to the query, which is what runs the callback.
    for (int wait = 0; wait < 1000 && stopsFromCallback == 0; ++wait)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(stopsFromCallback, 1);
    // Still usable afterwards.
    runtime.SetFilter(&filter);
    // Replaces the stopping callback, so that the new session isn't ended by an input report.
    runtime.SetInputCallback(RecordInput);
    EXPECT_EQ(runtime.StartWatching(WINDOW, MSG_DEVICE_MONITOR), 1);
}

// A window that is gone in the middle of a delivery: the first post throws.
class ThrowingOncePoster final : public NotificationPoster {
public:
    bool Post(uintptr_t, uint32_t, const _DEVICE_STATE *) override
    {
        // The count goes up before the throw, so Posts() includes the failed attempt.
        if (posts_++ == 0)
            throw std::runtime_error("window gone");
        return true;
    }
    int Posts() const { return posts_; }

private:
    std::atomic<int> posts_{0};
};

TEST_F(SimRuntimeTest, ExceptionOnTheDeliveryThreadIsLoggedAndTheLibraryGoesOn)
{
    const auto folder = WorkFolder("delivery_exception");
    ThrowingOncePoster throwing;
    {
        SimRuntime runtime(FastSettings(folder), "test", throwing);
        Open(runtime);
        // Waits for the failing post; otherwise the second Open could end the first session before
        // anything was thrown.
        for (int tries = 0; tries < 1000 && throwing.Posts() == 0; ++tries)
            std::this_thread::sleep_for(5ms);
        // A new session (stop, then start again) delivers again.
        Open(runtime);
        for (int tries = 0; tries < 1000 && throwing.Posts() < 3; ++tries)
            std::this_thread::sleep_for(5ms);
        // One post that threw, then both arrivals in the new session. The first session posts
        // nothing more after the exception, or the count would be higher.
        EXPECT_EQ(throwing.Posts(), 3);
    }
    // Read after the inner block, when the runtime has been destroyed. The poster is declared
    // outside that block so that it outlives the runtime.
    EXPECT_NE(ReadText(folder / "sim.log").find(" exception at delivery thread: window gone\n"), std::string::npos);
}

} // namespace
