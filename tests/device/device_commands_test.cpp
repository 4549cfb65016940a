// The device commands: exact ordinals, ids and report bytes, the version
// text, the input reports.
#include "core_recorder.h"
#include "device_commands.h"
#include "program_state.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

// The text recorded for the record that ordinal 7 receives: 28 bytes spelled out, then 64 zero
// bytes from the lambda, 92 in all. Compared whole, so one changed byte fails the tests below that
// list an opening's events.
const std::string FILTER =
    "ord7 cf 12 00 00 0b 60 00 00 02 00 00 00 00 ff 00 00 00 ff 00 00 01 00 00 00 01 ff 00 00" + [] {
        std::string zeros;
        for (int i = 0; i < 64; ++i)
            zeros += " 00";
        return zeros;
    }();

// What one version query leaves in the event list. With no read reply set, the buffer of ordinal 6
// still holds the 07 80 it went in with, and the query takes that 0x80 as no answer.
Events QueryEvents(uint32_t id)
{
    const std::string target = "id=" + std::to_string(id);
    return {"ord5 " + target + " 07 80 00 00 00 00 00 00", "wait 100", "ord6 " + target + " 07 80 00 00 00 00 00 00",
            "wait 900"};
}

Events Join(Events first, const Events &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The recorder fills the last four roles of the commands' constructor at once. The commands come
// last, so they are destroyed while the recorder and the state they refer to still exist.
struct Fixture {
    CoreRecorder recorder;
    ProgramState state;
    DeviceCommands commands{recorder.Api(), state, recorder, recorder, recorder, recorder};
};

// The link starts closed, so no ord3 comes first. The filter and the callback go in before ordinal
// 2 starts the watching, and the version query follows only once that has succeeded.
TEST(OpenDeviceLink, FirstOpeningSetsFilterCallbackWatchesAndQueries)
{
    Fixture f;
    EXPECT_EQ(f.commands.OpenDeviceLink(), 1);
    // An empty list gives id 0 to the query.
    EXPECT_EQ(f.recorder.Events(), Join({FILTER, "ord8", "ord2 hwnd=4660 msg=0x502"}, QueryEvents(0)));
    EXPECT_EQ(f.state.deviceOpen, 1);
}

TEST(OpenDeviceLink, ClosesFirstOnlyWhileOpenAndStoresTheResult)
{
    Fixture f;
    f.state.deviceOpen = 1;
    // 7 tells the two results apart: the method answers a plain 1 for success, while deviceOpen
    // keeps the number the library gave.
    f.recorder.SetStartWatchingResult(7);
    EXPECT_EQ(f.commands.OpenDeviceLink(), 1);
    EXPECT_EQ(f.recorder.Events().front(), "ord3");
    EXPECT_EQ(f.state.deviceOpen, 7);
}

TEST(OpenDeviceLink, RefusalWarnsOnceAndQueriesNothing)
{
    Fixture f;
    f.state.deviceOpen = 1;
    f.recorder.SetStartWatchingResult(0);
    EXPECT_EQ(f.commands.OpenDeviceLink(), 0);
    EXPECT_EQ(f.recorder.Events(), (Events{"ord3", FILTER, "ord8", "ord2 hwnd=4660 msg=0x502",
                                           "warning wrong device"}));
    EXPECT_EQ(f.state.deviceOpen, 0);
}

// The reply counts only under report id 7 and with byte 1 no longer 0x80;
// without one the version is none, unless an input report answered while the
// query waited: that answer stands.
TEST(QueryFirmwareVersion, ReplyBytesGiveTheVersion)
{
    struct Case {
        const char *label;
        uint8_t byte0, byte1, byte2;
        bool inputReportWhileWaiting; // 7, 3, 6 through the callback during the 900 ms
        const char16_t *text;
        const char *event;
    };
    // The text joins the two numbers in decimal without a separator, so 1 and 10 give 110, while
    // the engine event keeps them apart as 1.10.
    const Case cases[] = {
        {"4 and 0", 7, 4, 0, false, u"40", "version 4.0"},
        {"0 and 0", 7, 0, 0, false, u"00", "version 0.0"},
        {"1 and 10", 7, 1, 10, false, u"110", "version 1.10"},
        {"255 and 255", 7, 255, 255, false, u"255255", "version 255.255"},
        {"byte 1 still 0x80, even if the device sent it", 7, 0x80, 7, false, u"", "version none"},
        {"another report id", 5, 1, 4, false, u"", "version none"},
        {"no reply, a late input report", 7, 0x80, 0, true, u"36", "version 3.6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        f.commands.OpenDeviceLink(); // registers the callback
        // An old version to start from; without it, the rows that expect none would also pass if
        // the query left the state untouched.
        f.state.SetVersion(VersionNumbers{1, 2});
        f.recorder.Clear();
        f.recorder.SetReadReply([&](int, uint8_t *buffer) {
            buffer[0] = c.byte0;
            buffer[1] = c.byte1;
            buffer[2] = c.byte2;
        });
        // The hook runs outside the recorder's lock, so it can deliver a report from within the
        // wait. By then the read has left 0x80 in byte 1, and the query must still keep 3.6
        // instead of setting none.
        f.recorder.SetEventHook([&](const std::string &event) {
            if (c.inputReportWhileWaiting && event == "wait 900")
                f.recorder.DeliverInputReport({7, 3, 6, 0, 0, 0, 0, 0, 0});
        });
        f.commands.QueryFirmwareVersion();
        EXPECT_EQ(f.state.FirmwareVersion(), c.text);
        ASSERT_FALSE(f.recorder.EngineEventsSeen().empty());
        EXPECT_EQ(f.recorder.EngineEventsSeen().back(), c.event);
    }
}

// The data entry arrives first, so taking the head of the list would give 9. The command entry's
// 0x50005 is cut to its low half, hence id=5.
TEST(QueryFirmwareVersion, UsesTheCommandCollectionsLow16BitId)
{
    Fixture f;
    f.state.DeviceList.Arrive(DeviceState(1, 9, DATA_USAGE, DATA_USAGE_PAGE));
    f.state.DeviceList.Arrive(DeviceState(1, 0x50005, COMMAND_USAGE, COMMAND_USAGE_PAGE));
    f.commands.QueryFirmwareVersion();
    EXPECT_EQ(f.recorder.Events(), QueryEvents(5));
}

TEST(ReopenAndSendCommand3, ReopensQueriesThenSendsCommand3)
{
    Fixture f;
    f.state.deviceOpen = 1;
    f.state.DeviceList.Arrive(DeviceState(1, 3, COMMAND_USAGE, COMMAND_USAGE_PAGE));
    f.commands.ReopenAndSendCommand3();
    EXPECT_EQ(f.recorder.Events(), Join(Join({"ord3", FILTER, "ord8", "ord2 hwnd=4660 msg=0x502"}, QueryEvents(3)),
                                        {"ord5 id=3 07 03 00 00 00 00 00 00"}));
}

TEST(ReopenAndSendCommand3, RefusalSendsNothing)
{
    Fixture f;
    f.recorder.SetStartWatchingResult(0);
    f.commands.ReopenAndSendCommand3();
    // The version query and command 3 both go through ordinal 5, so an empty list rules out both.
    EXPECT_TRUE(f.recorder.EventsStartingWith("ord5").empty());
    EXPECT_EQ(f.recorder.EventsStartingWith("warning").size(), 1u);
}

TEST(OnInputReport, TracesEveryReportAndTakesTheVersionFromId7)
{
    Fixture f;
    f.commands.OpenDeviceLink(); // registers the callback
    f.recorder.Clear();
    f.recorder.DeliverInputReport({1, 2, 3, 4, 5, 6, 7, 8, 0xAB});
    EXPECT_TRUE(f.recorder.EngineEventsSeen().empty());
    // In an input report 0x80 is an ordinary number, 128, unlike in the reply to a query, so 0x80
    // and 5 give the text 1285.
    f.recorder.DeliverInputReport({7, 0x80, 5, 0, 0, 0, 0, 0, 0xFF});
    EXPECT_EQ(f.state.FirmwareVersion(), u"1285");
    EXPECT_EQ(f.recorder.EngineEventsSeen(), Events{"version 128.5"});
    const std::vector<std::u16string> expected = {u"01 02 03 04 05 06 07 08 ab\n", u"07 80 05 00 00 00 00 00 ff\n"};
    EXPECT_EQ(f.recorder.DebugLines(), expected);
}

TEST(OnInputReport, ReportsAfterTheCommandsAreGoneAreDropped)
{
    CoreRecorder recorder;
    ProgramState state;
    {
        // The inner scope destroys the commands while the recorder and the state live on. A report
        // delivered afterwards must reach neither the version nor the trace.
        DeviceCommands commands(recorder.Api(), state, recorder, recorder, recorder, recorder);
        commands.OpenDeviceLink();
    }
    recorder.DeliverInputReport({7, 1, 2, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(state.FirmwareVersion(), u"");
    EXPECT_TRUE(recorder.DebugLines().empty());
}

TEST(CloseDeviceLink, StopsWatchingAndTakesNoMoreReports)
{
    Fixture f;
    f.commands.OpenDeviceLink();
    f.recorder.Clear();
    f.commands.CloseDeviceLink();
    // Comes after the close, so it must leave no version behind; ord3 stays the only event since
    // Clear.
    f.recorder.DeliverInputReport({7, 1, 2, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(f.recorder.Events(), Events{"ord3"});
    EXPECT_EQ(f.state.deviceOpen, 0);
    EXPECT_EQ(f.state.FirmwareVersion(), u"");
}

} // namespace
