// One update through the engine's face for every way an update can end: the
// events the host hears, in order, up to and including the one outcome.
#include "core_recorder.h"
#include "data_path.h"
#include "firmware_check.h"
#include "generated_hex.h"
#include "update_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using Events = std::vector<std::string>;

Events Join(std::initializer_list<Events> pieces)
{
    Events all;
    for (const Events &piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

Events Repeat(const std::string &event, int times) { return Events(static_cast<size_t>(times), event); }

// The transfer of image_17.hex: three packets.
const Events TRANSFER = {"phase sending", "progress 0/3", "progress 1/3", "progress 2/3", "phase confirming"};

struct OutcomeCase {
    const char *name;
    const char *file;
    EngineOptions options;
    bool answers;          // the device answers version queries through the read
    bool answersByInput;   // ... or only through an input report while the query waits
    const char *refuse;    // a write the library refuses, as the recorder spells it, or null
    const char *throwAt;   // an event at which the library throws, or null
    bool leaves;           // the unit goes away after the enter-update command
    bool stops;            // the host stops the engine during the wait
    Events expected;       // the engine's events from the click on
};

EngineOptions Limits(int restarts, int away = -1)
{
    EngineOptions options;
    options.restartLimit = restarts;
    options.awayLimitTicks = away;
    return options;
}

void PrintTo(const OutcomeCase &c, std::ostream *out) { *out << c.name; }

const OutcomeCase CASES[] = {
    {"Finished", "image_17.hex", Limits(3), true, false, nullptr, nullptr, false, false,
     Join({{"phase waiting"}, TRANSFER, {"version 2.5", "outcome finished 2.5 transfers=1", "version 2.5"}})},
    {"LateAnswerThroughAnInputReport", "image_17.hex", Limits(3), false, true, nullptr, nullptr, false, false,
     Join({{"phase waiting"}, TRANSFER, {"version 2.5", "outcome finished 2.5 transfers=1", "version 2.5"}})},
    {"HeaderRefused", "image_17.hex", Limits(0), true, false, "ord5 id=1 07 32 00 11 00 00 00 00", nullptr, false,
     false, {"phase waiting", "phase sending", "outcome write-refused header transfers=1"}},
    {"PacketRefused", "image_17.hex", Limits(0), true, false, "ord4 id=2 09 0a 0b 0c 0d 0e 0f 10", nullptr, false,
     false,
     {"phase waiting", "phase sending", "progress 0/3", "progress 1/3", "outcome write-refused packet 1 transfers=1"}},
    {"NoVersion", "image_17.hex", Limits(1), false, false, nullptr, nullptr, false, false,
     Join({{"phase waiting"}, TRANSFER, Repeat("version none", 10), {"phase restarting", "phase waiting"}, TRANSFER,
           Repeat("version none", 10), {"outcome no-version transfers=2"}})},
    {"EnterUpdateRefused", "image_17.hex", Limits(3), true, false, "ord5 id=1 07 30 00 00 00 00 00 00", nullptr,
     false, false, {"phase waiting", "outcome write-refused enter-update transfers=0"}},
    {"FileRefused", "damaged_checksum.hex", Limits(3), true, false, nullptr, nullptr, false, false,
     {"outcome file-refused damaged"}},
    {"UnitGone", "image_17.hex", Limits(3, 2), true, false, nullptr, nullptr, true, false,
     {"phase waiting", "presence 0", "outcome unit-gone"}},
    {"Stopped", "image_17.hex", Limits(3), true, false, nullptr, nullptr, false, true,
     {"phase waiting", "outcome stopped"}},
    {"Aborted", "image_17.hex", Limits(3), true, false, nullptr, "ord4 id=2 09 0a 0b 0c 0d 0e 0f 10", false, false,
     {"phase waiting", "phase sending", "progress 0/3", "progress 1/3", "outcome aborted"}},
};

class EngineOutcome : public ::testing::TestWithParam<OutcomeCase> {};

bool HasOutcome(const CoreRecorder &recorder)
{
    const Events seen = recorder.EngineEventsSeen();
    return std::any_of(seen.begin(), seen.end(), [](const std::string &event) { return event.rfind("outcome", 0) == 0; });
}

void WaitUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_P(EngineOutcome, EventsInOrderThenOneOutcome)
{
    const OutcomeCase &c = GetParam();
    CoreRecorder recorder;
    recorder.SetReadReply([&c](int, uint8_t *buffer) {
        if (c.answers) {
            buffer[1] = 2;
            buffer[2] = 5;
        }
    });
    UpdateEngine engine(recorder.Api(), recorder, recorder, recorder, recorder, c.options);
    ASSERT_EQ(engine.Open(), 1);
    // The unit arrives, gets the command 3 of the opening and comes back ready.
    const auto notify = [&engine](uint32_t state, uint32_t id, uint16_t usage, uint16_t page) {
        const _DEVICE_STATE record = DeviceState(state, id, usage, page);
        engine.OnDeviceMonitor(1, &record);
    };
    notify(1, 1, COMMAND_USAGE, COMMAND_USAGE_PAGE);
    notify(1, 2, DATA_USAGE, DATA_USAGE_PAGE);
    notify(0, 1, COMMAND_USAGE, COMMAND_USAGE_PAGE);
    notify(0, 2, DATA_USAGE, DATA_USAGE_PAGE);
    notify(1, 1, COMMAND_USAGE, COMMAND_USAGE_PAGE);
    notify(1, 2, DATA_USAGE, DATA_USAGE_PAGE);
    ASSERT_EQ(recorder.EngineEventsSeen().back(), "ready");
    recorder.Clear();

    recorder.SetWriteRefusal([&c](const std::string &event) { return c.refuse != nullptr && event == c.refuse; });
    recorder.SetEventHook([&](const std::string &event) {
        if (c.answersByInput && event == "wait 900")
            recorder.DeliverInputReport({7, 2, 5, 0, 0, 0, 0, 0, 0});
        if (c.throwAt != nullptr && event == c.throwAt)
            throw std::runtime_error("the library broke");
    });
    ASSERT_TRUE(engine.StartUpdate(ReadFirmwareFile(DataPath(c.file))));
    if (c.leaves) {
        notify(0, 1, COMMAND_USAGE, COMMAND_USAGE_PAGE);
        notify(0, 2, DATA_USAGE, DATA_USAGE_PAGE);
    }
    if (c.stops)
        engine.RequestStop();
    // The host window's timers, as often as the update asks for them.
    // A poll that ends the polling stops its timer: the worker starts, or
    // the unit counts as gone.
    for (int round = 0; round < 5 && !HasOutcome(recorder); ++round) {
        const size_t requests = recorder.EventsStartingWith("request 532").size();
        const size_t pollsEnded = recorder.EventsStartingWith("stop 533").size();
        engine.OnTimer(TIMER_UPDATE_WAIT);
        for (int tick = 0; tick < 5 && !HasOutcome(recorder) &&
                           recorder.EventsStartingWith("stop 533").size() == pollsEnded;
             ++tick)
            engine.OnTimer(TIMER_UPDATE_POLL);
        WaitUntil([&] { return HasOutcome(recorder) || recorder.EventsStartingWith("request 532").size() > requests; });
    }
    WaitUntil([&] { return !engine.IsUpdateBusy(); });
    engine.Close();
    EXPECT_EQ(recorder.EngineEventsSeen(), c.expected);
    EXPECT_FALSE(engine.IsUpdateBusy());
}

INSTANTIATE_TEST_SUITE_P(EveryOutcome, EngineOutcome, ::testing::ValuesIn(CASES),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
