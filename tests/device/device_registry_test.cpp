// The registry's rules as sequences of notifications, with the flags, the
// list and the visible effects after each one.
#include "engine_pieces.h"

#include <gtest/gtest.h>

namespace {

enum Collection { CMD, DATA };

struct Note {
    uint32_t state; // 1 opened, 0 closed
    uint32_t deviceId;
    Collection collection;
};
constexpr Note Open(uint32_t id, Collection c) { return {1, id, c}; }
// The collection defaults to CMD because a close finds its entry by id alone: Close(2) also
// removes 2:data.
constexpr Note Close(uint32_t id, Collection c = CMD) { return {0, id, c}; }

struct Flags {
    int deviceOpen, updateEnabled, skipCommand3, command3Pending;
};

struct Step {
    Note note;
    Flags after;
    const char *list;    // "id:cmd id:data", in list order
    const char *effects; // "command3" (sent after re-opening), "progress" (MSG_PROGRESS 0 0), "warning"
};

struct Scenario {
    const char *name;
    Flags start;
    std::vector<Step> steps;
};

// The two reserved fields get recognizable patterns, so a test can see that the list stores an
// entry whole and not just the fields the registry uses.
_DEVICE_STATE Record(const Note &note)
{
    _DEVICE_STATE record{};
    record.state = note.state;
    record.dwDeviceID = note.deviceId;
    record.usage = note.collection == CMD ? COMMAND_USAGE : DATA_USAGE;
    record.usagePage = note.collection == CMD ? COMMAND_USAGE_PAGE : DATA_USAGE_PAGE;
    record.reserved1 = 0xAAAA;
    record.reserved2 = 0xBBBB;
    return record;
}

// Ids appear as full 32-bit decimals, so 0x10004 reads 65540 and shows that the list keeps the
// high half. An empty list gives an empty text.
std::string ListText(const CollectionList &list)
{
    std::string text;
    for (const _DEVICE_STATE &entry : list.Entries()) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(entry.dwDeviceID) + (entry.usage == COMMAND_USAGE ? ":cmd" : ":data");
    }
    return text;
}

// Reduces the event list to the effects a scenario names, in the order they happened. A repeated
// effect appears twice and so fails the comparison; other events, such as waits and version
// queries, are left out.
std::string Effects(const CoreRecorder &recorder)
{
    std::string effects;
    auto add = [&](const char *effect) { effects += effects.empty() ? effect : std::string(" ") + effect; };
    for (const std::string &event : recorder.Events()) {
        // The version query goes through ordinal 5 too, but with 07 80; the bytes 07 03 00 pick
        // out command 3.
        if (event.rfind("ord5 ", 0) == 0 && event.find(" 07 03 00") != std::string::npos)
            add("command3");
        else if (event == "post 0x600 0 0")
            add("progress");
        else if (event.rfind("warning", 0) == 0)
            add("warning");
    }
    return effects;
}

// The rows show how the flags steer an arrival that completes the list. With skipCommand3 and
// command3Pending both 0, the registry re-opens, sends command 3 and sets pending. With pending
// already 1, the next completion sets updateEnabled and skipCommand3 and posts the progress
// message instead. With skipCommand3 at 1 it only opens. An arrival of a collection already listed
// just replaces its entry: 7:data over 2:data is no new completion. A close that leaves the list
// empty clears deviceOpen, and updateEnabled with it only if the device was open.
const Scenario SCENARIOS[] = {
    {"StartUpFirstCompleteArrivalSendsCommand3",
     {0, 1, 0, 0},
     {{Open(1, CMD), {0, 1, 0, 0}, "1:cmd", ""}, {Open(2, DATA), {1, 1, 0, 1}, "1:cmd 2:data", "command3"}}},
    {"NextCompleteArrivalEnablesUpdates",
     {0, 0, 0, 0},
     {{Open(1, CMD), {0, 0, 0, 0}, "1:cmd", ""},
      {Open(2, DATA), {1, 0, 0, 1}, "1:cmd 2:data", "command3"},
      {Close(1), {1, 0, 0, 1}, "2:data", ""},
      {Close(2), {0, 0, 0, 1}, "", ""},
      {Open(3, DATA), {0, 0, 0, 1}, "3:data", ""},
      {Open(4, CMD), {1, 1, 1, 1}, "3:data 4:cmd", "progress"}}},
    {"SameCollectionTwiceKeepsOneEntryWithNewId",
     {0, 1, 0, 0},
     {{Open(1, CMD), {0, 1, 0, 0}, "1:cmd", ""},
      {Open(5, CMD), {0, 1, 0, 0}, "5:cmd", ""},
      {Open(2, DATA), {1, 1, 0, 1}, "5:cmd 2:data", "command3"},
      {Open(7, DATA), {1, 1, 0, 1}, "5:cmd 7:data", ""}}},
    {"LastRemovalWhileOpenDisablesUpdates",
     {1, 1, 1, 0},
     {{Open(1, CMD), {1, 1, 1, 0}, "1:cmd", ""}, {Close(1), {0, 0, 1, 0}, "", ""}}},
    {"LastRemovalWhileClosedKeepsUpdateEnabled",
     {0, 1, 0, 0},
     {{Open(1, CMD), {0, 1, 0, 0}, "1:cmd", ""}, {Close(1), {0, 1, 0, 0}, "", ""}}},
    {"CloseOnEmptyListClearsBoth", {1, 1, 0, 0}, {{Close(9), {0, 0, 0, 0}, "", ""}}},
    {"CloseOfSecondEntryLeavesFirst",
     {0, 1, 1, 0},
     {{Open(1, CMD), {0, 1, 1, 0}, "1:cmd", ""},
      {Open(2, DATA), {1, 1, 1, 0}, "1:cmd 2:data", ""},
      {Close(2), {1, 1, 1, 0}, "1:cmd", ""}}},
    {"CloseMatchingNoEntryChangesNothing",
     {0, 1, 1, 0},
     {{Open(1, CMD), {0, 1, 1, 0}, "1:cmd", ""},
      {Open(2, DATA), {1, 1, 1, 0}, "1:cmd 2:data", ""},
      {Close(3), {1, 1, 1, 0}, "1:cmd 2:data", ""}}},
    {"CloseComparesLow16BitsOfId",
     {0, 1, 1, 0},
     {{Open(0x10004, CMD), {0, 1, 1, 0}, "65540:cmd", ""}, {Close(0x20004), {0, 1, 1, 0}, "", ""}}},
    {"WhileUpdatingCompleteArrivalOnlyOpens",
     {0, 0, 1, 0},
     {{Open(1, CMD), {0, 0, 1, 0}, "1:cmd", ""}, {Open(2, DATA), {1, 0, 1, 0}, "1:cmd 2:data", ""}}},
};

// googletest finds this through argument-dependent lookup and prints a failing row by its name
// instead of as raw bytes.
void PrintTo(const Scenario &scenario, std::ostream *out) { *out << scenario.name; }

// The registry with the device commands it drives, over one recorder, and
// the window's status line that hears the engine's events.
struct RegistryFixture {
    // Declared before the pieces, which refer to it, and so destroyed after them, once
    // UpdateSequence has joined its worker.
    CoreRecorder recorder;
    EnginePieces pieces{recorder};
    ProgramState &state = pieces.state;
    DeviceRegistry &registry = pieces.registry;
    WindowStatus &window = pieces.window;

    // Passes 1 as the event number; 0 and 2 are ignored. The record ends with the call, so what
    // the list shows afterwards has to be a copy.
    intptr_t Notify(const Note &note)
    {
        const _DEVICE_STATE record = Record(note);
        return registry.OnDeviceMonitor(1, &record);
    }
};

struct Registry : RegistryFixture, ::testing::Test {};

class DeviceRegistryTest : public RegistryFixture, public ::testing::TestWithParam<Scenario> {};

TEST_P(DeviceRegistryTest, FlagsListAndEffectsAfterEachNotification)
{
    const Scenario &scenario = GetParam();
    state.deviceOpen = scenario.start.deviceOpen;
    state.updateEnabled = scenario.start.updateEnabled;
    state.skipCommand3 = scenario.start.skipCommand3;
    state.command3Pending = scenario.start.command3Pending;

    int stepNumber = 0;
    for (const Step &step : scenario.steps) {
        SCOPED_TRACE("step " + std::to_string(++stepNumber));
        // Only the recorded events are dropped. Flags and list carry over, so each step builds on
        // the one before.
        recorder.Clear();
        EXPECT_EQ(Notify(step.note), 1);
        EXPECT_EQ(state.deviceOpen, step.after.deviceOpen);
        EXPECT_EQ(state.updateEnabled, step.after.updateEnabled);
        EXPECT_EQ(state.skipCommand3, step.after.skipCommand3);
        EXPECT_EQ(state.command3Pending, step.after.command3Pending);
        EXPECT_EQ(ListText(state.DeviceList), step.list);
        EXPECT_EQ(Effects(recorder), step.effects);
    }
}

// The lambda ends each test's name with its row's name, which therefore has to be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Rules, DeviceRegistryTest, ::testing::ValuesIn(SCENARIOS),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(Registry, DebugLinesAndEntryStoredWhole)
{
    state.skipCommand3 = 1;

    _DEVICE_STATE record = Record(Open(0xABCD1234, DATA));
    registry.OnDeviceMonitor(1, &record);
    record.state = 0;
    // Only the low 16 bits agree with the stored 0xABCD1234, which is enough to close it. The
    // trace prints just that half, in hex without padding, so 0x2F shows as 2f.
    record.dwDeviceID = 0x99991234;
    registry.OnDeviceMonitor(1, &record);
    Notify(Open(0x2F, CMD));

    const std::vector<std::u16string> expected = {
        u"MONITOROPEN:dwDeviceID=1234,usage:0xff00,uagePage:0xff00\n",
        u"MONITORCLOSE:dwDeviceID=1234,usage:0xff00,uagePage:0xff00\n",
        u"MONITOROPEN:dwDeviceID=2f,usage:0x1,uagePage:0xff01\n",
    };
    EXPECT_EQ(recorder.DebugLines(), expected);
    const std::vector<_DEVICE_STATE> entries = state.DeviceList.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].reserved1, 0xAAAA);
    EXPECT_EQ(entries[0].reserved2, 0xBBBB);
    EXPECT_EQ(entries[0].dwDeviceID, 0x2Fu);
}

TEST_F(Registry, IgnoredNotificationsChangeNothingAndAnswerOne)
{
    state.deviceOpen = 1;

    // Chosen because a close on an empty list clears both flags when it is processed, so the
    // checks at the end would notice a call that was not ignored.
    _DEVICE_STATE record = Record(Close(1));
    EXPECT_EQ(registry.OnDeviceMonitor(0, &record), 1);
    EXPECT_EQ(registry.OnDeviceMonitor(2, &record), 1);
    record.state = 2;
    EXPECT_EQ(registry.OnDeviceMonitor(1, &record), 1);
    EXPECT_EQ(registry.OnDeviceMonitor(1, nullptr), 1);

    EXPECT_TRUE(recorder.DebugLines().empty());
    EXPECT_TRUE(recorder.Events().empty());
    EXPECT_EQ(state.deviceOpen, 1);
    EXPECT_EQ(state.updateEnabled, 1);
}

TEST_F(Registry, RefusedReopenOnArrivalWarnsAndSendsNoCommand3)
{
    // Ordinal 2 now answers 0, so the re-opening that the completing arrival starts fails before
    // command 3 could go out.
    recorder.SetStartWatchingResult(0);

    Notify(Open(1, CMD));
    Notify(Open(2, DATA));

    EXPECT_EQ(Effects(recorder), "warning");
    EXPECT_EQ(state.deviceOpen, 0);
    EXPECT_EQ(state.command3Pending, 1); // set whatever the re-opening achieved
}

TEST(CollectionList, FindDeviceId)
{
    CollectionList list;
    EXPECT_EQ(list.FindDeviceId(COMMAND_USAGE, COMMAND_USAGE_PAGE), 0u);
    list.Arrive(Record(Open(0x30007, DATA)));
    // The lookup returns the low 16 bits, so 0x30007 comes back as 7.
    EXPECT_EQ(list.FindDeviceId(DATA_USAGE, DATA_USAGE_PAGE), 7u);
    // No matching entry in a non-empty list: 0, never the tail's id.
    EXPECT_EQ(list.FindDeviceId(COMMAND_USAGE, COMMAND_USAGE_PAGE), 0u);
    EXPECT_FALSE(list.IsComplete());
    list.Arrive(Record(Open(8, CMD)));
    EXPECT_EQ(list.FindDeviceId(COMMAND_USAGE, COMMAND_USAGE_PAGE), 8u);
    EXPECT_TRUE(list.IsComplete());
}

// The device starts, gets command 3 and comes back complete; `answerFrom`
// is the first ordinal 6 read that carries version 2.5 (0: none does), and
// `lateInput` sends the version as an input report before it comes back.
struct RecoveryCase {
    const char *label;
    int answerFrom;
    bool lateInput;
    // Expected at the end: firmwareMissing set, the restore text in the window and a dash for the
    // version.
    bool missing;
};

TEST_F(Registry, DeviceThatNeverTellsItsVersionIsShownWaitingForItsFirmware)
{
    // Each run makes two version queries, one per completing arrival: read 1 before command 3,
    // read 2 on the return. The firmware counts as missing only if neither read nor an input
    // report in between brought a version.
    const RecoveryCase cases[] = {
        {"answers the first query", 1, false, false},
        {"answers late through an input report", 0, true, false},
        {"slow: answers the second query", 2, false, false},
        {"never answers", 0, false, true},
    };
    for (const RecoveryCase &c : cases) {
        SCOPED_TRACE(c.label);
        RegistryFixture run;
        run.window.ShowReady();
        // Byte 0 keeps the 7 it went in with, which the query requires. When nothing is filled in,
        // byte 1 stays 0x80 and the read counts as unanswered.
        run.recorder.SetReadReply([answerFrom = c.answerFrom](int readNumber, uint8_t *buffer) {
            if (answerFrom != 0 && readNumber >= answerFrom) {
                buffer[1] = 2;
                buffer[2] = 5;
            }
        });
        run.Notify(Open(1, CMD));
        run.Notify(Open(2, DATA)); // command 3 goes out
        if (c.lateInput)
            run.recorder.DeliverInputReport({7, 2, 5, 0, 0, 0, 0, 0, 0});
        // Both entries have to go first: an arrival over a listed collection would only replace it
        // and not count as the return.
        run.Notify(Close(1));
        run.Notify(Close(2));
        run.Notify(Open(3, CMD));
        run.Notify(Open(4, DATA)); // back after command 3
        EXPECT_EQ(run.state.updateEnabled, 1);
        EXPECT_EQ(run.state.firmwareMissing, c.missing ? 1 : 0);
        EXPECT_EQ(Narrow(run.window.Text()),
                  c.missing ? "Firmware missing: click Update to restore" : "Click update to begin");
        EXPECT_EQ(Narrow(run.state.VersionShown()), c.missing ? "-" : "25");
    }
}

TEST_F(Registry, AVersionAnswerRestoresTheNormalTexts)
{
    Notify(Open(1, CMD));
    Notify(Open(2, DATA));
    Notify(Close(1));
    Notify(Close(2));
    Notify(Open(3, CMD));
    Notify(Open(4, DATA));
    // No read reply is set, so both queries went unanswered and the second completion flagged the
    // firmware as missing. Without that start, the checks below would prove nothing.
    ASSERT_EQ(state.firmwareMissing, 1);
    recorder.Clear();
    recorder.DeliverInputReport({7, 1, 4, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(state.firmwareMissing, 0);
    EXPECT_EQ(Narrow(window.Text()), "Click update to begin");
    EXPECT_EQ(Narrow(state.VersionShown()), "14");
    EXPECT_EQ(recorder.EventsStartingWith("invalidate"), std::vector<std::string>{"invalidate 0,83,32767,118"});

    // An update's own text stays when the answer comes during it.
    state.firmwareMissing = 1;
    // Told to the window directly, so the status line shows an update's text without an update
    // having to run.
    window.OnPhase(UpdatePhase::Waiting);
    recorder.DeliverInputReport({7, 1, 4, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Narrow(window.Text()), "Updating");
}

// A host that stopped the engine (Ctrl+C before the update began) gets no
// restart of the unit: not from an arrival, nor from a re-opening that the
// stop overtook during its version query.
TEST_F(Registry, AStoppedEngineSendsNoCommand3)
{
    state.stopRequested = 1;
    Notify(Open(1, CMD));
    Notify(Open(2, DATA));
    EXPECT_EQ(Effects(recorder), "");

    RegistryFixture late;
    // Sets the stop in the query's last wait, when ordinal 2 has succeeded and command 3 is still
    // to come. A check of the flag made only before the re-opening would let command 3 out.
    late.recorder.SetEventHook([&late](const std::string &event) {
        if (event == "wait 900")
            late.state.stopRequested = 1;
    });
    late.Notify(Open(1, CMD));
    late.Notify(Open(2, DATA));
    EXPECT_FALSE(late.recorder.EventsStartingWith("ord2").empty()); // the re-opening went ahead
    EXPECT_EQ(Effects(late.recorder), "");
}

} // namespace
