// The update sequence against the recorder: exact reports, ids and ordinals,
// the pacing of every packet, progress messages, confirmation and restart.
#include "core_recorder.h"
#include "data_path.h"
#include "generated_hex.h"
#include "test_text.h"
#include "engine_pieces.h"
#include "firmware_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

using Events = std::vector<std::string>;

// The recorder writes these ids into its events: reports to the command collection show as "ord5
// id=1", image packets to the data collection as "ord4 id=2".
constexpr uint32_t COMMAND_ID = 1;
constexpr uint32_t DATA_ID = 2;

// The device answers the version query from read `answerFrom` on (0: never).
std::function<void(int, uint8_t *)> AnswerFrom(int answerFrom)
{
    // answerFrom is captured by value because the recorder calls this function long after
    // AnswerFrom has returned. Reads that are not answered leave the buffer as it was, which the
    // update takes as no version. Bytes 1 and 2 are major and minor, giving "version 2.5" in the
    // events and "25" in the window's state.
    return [answerFrom](int readNumber, uint8_t *buffer) {
        if (answerFrom != 0 && readNumber >= answerFrom) {
            buffer[1] = 2;
            buffer[2] = 5;
        }
    };
}

// One engine over one recorder, with the firmware file it updates from.
struct UpdateRun {
    // The recorder must stay declared before the core: members are built in this order, and the
    // core is constructed from the recorder.
    CoreRecorder recorder;
    EnginePieces core{recorder};
    CheckedFirmwareImage file;

    // Puts the device in place by hand, without the engine's arrival handling: both collections
    // enter the list and the link counts as open. It can be called again in one test, to change
    // the file or to bring a removed collection back.
    void UseFile(const std::u16string &path)
    {
        file = ReadFirmwareFile(path);
        core.state.DeviceList.Arrive(DeviceState(1, COMMAND_ID, COMMAND_USAGE, COMMAND_USAGE_PAGE));
        core.state.DeviceList.Arrive(DeviceState(1, DATA_ID, DATA_USAGE, DATA_USAGE_PAGE));
        core.state.deviceOpen = 1;
    }

    // One transfer of an update just started, recorded from its header on.
    void Transfer()
    {
        // StartUpdate records its own repaint, command and timer, so the recorder is cleared to
        // make the header the first event. SendFwToDevice is then called directly, not through the
        // poll timer, so the events are complete on return and no JoinWorker is needed.
        core.update.StartUpdate(file);
        recorder.Clear();
        core.update.SendFwToDevice(file.image);
    }

    // Events from the first `from` event up to (not including) the first `to`.
    Events Between(const std::string &from, const std::string &to) const
    {
        Events all = recorder.Events(), part;
        bool inside = false;
        for (const std::string &event : all) {
            // `to` ends the part only after `from` has been seen, so earlier events of the same
            // text do not matter. An empty `to` matches no event, and the part then runs to the
            // last one.
            if (event == to && inside)
                break;
            if (inside)
                part.push_back(event);
            // Set after the push, so the `from` event itself is left out of the part.
            inside = inside || event == from;
        }
        return part;
    }
};

// Each TEST_F gets a new recorder and engine. UpdateRun is kept apart from the GoogleTest base so
// that a plain TEST can build one for each of its cases.
struct UpdateFixture : ::testing::Test, UpdateRun {};

const std::string QUERY = "ord5 id=1 07 80 00 00 00 00 00 00";

TEST_F(UpdateFixture, StartUpdateSendsEnterUpdateAndArmsTheWait)
{
    UseFile(DataPath("image_17.hex"));
    // Set beforehand to show that starting an update drops a command 3 that is still due, besides
    // setting skipCommand3 for later ones.
    core.state.command3Pending = 1;
    core.update.StartUpdate(file);
    EXPECT_EQ(recorder.Events(),
              (Events{"invalidate 15,83,215,118", "ord5 id=1 07 30 00 00 00 00 00 00", "arm 532 10000"}));
    EXPECT_EQ(core.window.Text(), u"Updating");
    EXPECT_EQ(core.state.skipCommand3, 1);
    EXPECT_EQ(core.state.command3Pending, 0);
}

TEST_F(UpdateFixture, BadFileIsRefusedBeforeAnythingIsSent)
{
    // 4096 records of 16 bytes and the end record's 0xff make 65,537 bytes, which no longer fits
    // the header's 16-bit size.
    const std::string tooLarge = WriteTempFile("too_large.hex", GeneratedHexFile(4096, 0), ::testing::TempDir());
    struct Case {
        std::u16string path;
        const char16_t *status;
    };
    const Case cases[] = {
        {DataPath("no_such_file.hex"), u"Firmware file not found"},
        {DataPath("damaged_checksum.hex"), u"Firmware file is damaged"},
        {Utf8ToUtf16(tooLarge), u"Firmware file is too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.status));
        recorder.Clear();
        UseFile(c.path);
        // Puts the window back to its ready state, so that the text of the case before cannot pass
        // for this one's.
        core.window.ShowReady();
        core.update.StartUpdate(file);
        // The repaint is the whole record: no report goes out and no timer is armed. Its rectangle
        // runs to 32767, wider than the 215 used for "Updating".
        EXPECT_EQ(recorder.Events(), Events{"invalidate 0,83,32767,118"});
        EXPECT_FALSE(core.update.IsUpdateBusy());
        EXPECT_EQ(core.window.Text(), c.status);
        EXPECT_EQ(core.state.updateEnabled, 1);
        EXPECT_EQ(core.state.skipCommand3, 0);
    }
    // Mended, the next click goes ahead and clears the wide text too.
    recorder.Clear();
    UseFile(DataPath("image_17.hex"));
    core.update.StartUpdate(file);
    EXPECT_EQ(recorder.Events().front(), "invalidate 0,83,32767,118");
    EXPECT_EQ(core.window.Text(), u"Updating");
}

TEST_F(UpdateFixture, TimersWaitThenPollUntilComplete)
{
    UseFile(DataPath("image_17.hex"));
    recorder.SetReadReply(AnswerFrom(1));
    core.update.StartUpdate(file);
    recorder.Clear();
    core.update.OnUpdateWaitTimer();
    // The wait timer stops itself and hands over to the poll timer, which fires each second until
    // the device is back.
    EXPECT_EQ(recorder.Events(), (Events{"stop 532", "arm 533 1000"}));

    recorder.Clear();
    // With the data collection missing, a poll does nothing at all: it neither sends nor stops its
    // timer, so the next tick looks again.
    core.state.DeviceList.Remove(DATA_ID);
    core.update.OnUpdatePollTimer();
    EXPECT_TRUE(recorder.Events().empty());

    core.state.DeviceList.Arrive(DeviceState(1, DATA_ID, DATA_USAGE, DATA_USAGE_PAGE));
    core.update.OnUpdatePollTimer();
    // The poll hands the transfer to a worker, so the events, the debug lines and the window text
    // are final only after the join.
    core.update.JoinWorker();
    const Events events = recorder.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "stop 533");
    const std::vector<std::u16string> lines = recorder.DebugLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"SendFwToDevice\n");
    // The waits the worker keeps, traced for whoever measures them.
    EXPECT_EQ(lines[1], u"pacing header_ms=500 packet_ms=5 long_ms=15 long_every=32\n");
    EXPECT_EQ(core.window.Text(), u"Finish!!!");
    // The second "version 2.5" follows the outcome because the link is opened again after a
    // finished update, and opening it asks for the version once more.
    EXPECT_EQ(recorder.EngineEventsSeen(), (Events{"phase sending", "progress 0/3", "progress 1/3", "progress 2/3",
                                                   "phase confirming", "version 2.5", "outcome finished 2.5 transfers=1",
                                                   "version 2.5"}));
}

struct TransferCase {
    const char *file;
    Events transfer; // from the header to the last packet's wait
};

// The header carries the size with the high byte first: 00 10 is 16, 00 11 is 17. The packet count
// is size / 8 + 1, so 16 bytes also take three packets, the last one all zeros, while 17 bytes put
// their last byte in the third and fill it with zeros.
const TransferCase TRANSFERS[] = {
    {"image_16.hex",
     {"ord5 id=1 07 32 00 10 00 00 00 00", "wait 500", "precise on", "post 0x600 0 0",
      "ord4 id=2 01 02 03 04 05 06 07 08", "wait 15", "post 0x600 1 0", "ord4 id=2 09 0a 0b 0c 0d 0e 0f 79", "wait 5",
      "post 0x600 2 0", "ord4 id=2 00 00 00 00 00 00 00 00", "wait 5", "precise off"}},
    {"image_17.hex",
     {"ord5 id=1 07 32 00 11 00 00 00 00", "wait 500", "precise on", "post 0x600 0 0",
      "ord4 id=2 01 02 03 04 05 06 07 08", "wait 15", "post 0x600 1 0", "ord4 id=2 09 0a 0b 0c 0d 0e 0f 10", "wait 5",
      "post 0x600 2 0", "ord4 id=2 ff 00 00 00 00 00 00 00", "wait 5", "precise off"}},
};

void PrintTo(const TransferCase &c, std::ostream *out) { *out << c.file; }

class TransferTest : public UpdateFixture, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, HeaderPacketsProgressAndWaits)
{
    UseFile(DataPath(GetParam().file));
    recorder.SetReadReply(AnswerFrom(1));
    Transfer();
    const Events events = recorder.Events();
    const Events &expected = GetParam().transfer;
    // Guards the range below, which would run past the end of a shorter record. Only the start is
    // compared, since the version queries follow the last packet.
    ASSERT_GE(events.size(), expected.size());
    EXPECT_EQ(Events(events.begin(), events.begin() + static_cast<long>(expected.size())), expected);
}

INSTANTIATE_TEST_SUITE_P(Images, TransferTest, ::testing::ValuesIn(TRANSFERS), [](const auto &row) {
    // Cuts the name at the dot, which GoogleTest does not accept: "image_16.hex" becomes
    // "image_16".
    return std::string(row.param.file).substr(0, std::string(row.param.file).find('.'));
});

TEST_F(UpdateFixture, PacingOfEveryPacket)
{
    // 2000 records of 16 bytes and the 0xff: 32,001 bytes, 4,001 packets.
    const std::string path = WriteTempFile("pacing.hex", GeneratedHexFile(2000, 0), ::testing::TempDir());
    UseFile(Utf8ToUtf16(path));
    recorder.SetReadReply(AnswerFrom(1));
    Transfer();
    // 0x7d01 is 32,001, so this size fills both bytes of the header's field.
    EXPECT_EQ(recorder.Events().front(), "ord5 id=1 07 32 7d 01 00 00 00 00");
    const Events transfer = Between("precise on", "precise off");
    // Each packet leaves three events: its progress post, its write and its wait. Packet k
    // therefore starts at index 3 * k, and an extra or lost event anywhere would show up here
    // first.
    ASSERT_EQ(transfer.size(), 3 * 4001u);
    for (size_t k = 0; k < 4001; ++k) {
        SCOPED_TRACE(k);
        // The second number is the image size divided by 100 and rounded down: 32,001 gives 320
        // for every packet.
        ASSERT_EQ(transfer[3 * k], "post 0x600 " + std::to_string(k) + " 320");
        ASSERT_EQ(transfer[3 * k + 1].substr(0, 9), "ord4 id=2");
        // The long wait comes at packets 0, 32, 64 and so on up to 4000, so the count starts with
        // the first packet and not after 32 of them.
        ASSERT_EQ(transfer[3 * k + 2], k % 32 == 0 ? "wait 15" : "wait 5");
    }
}

TEST_F(UpdateFixture, Header300AndProgressParameter)
{
    UseFile(DataPath("image_300.hex"));
    recorder.SetReadReply(AnswerFrom(1));
    Transfer();
    EXPECT_EQ(recorder.Events().front(), "ord5 id=1 07 32 01 2c 00 00 00 00");
    // The blank at the end of the prefix keeps longer packet numbers out. Index 37 is the last
    // packet, as 300 / 8 + 1 = 38.
    const Events posts = recorder.EventsStartingWith("post 0x600 37 ");
    EXPECT_EQ(posts, Events{"post 0x600 37 3"}); // 38 packets, lParam 300 / 100
}

TEST_F(UpdateFixture, DataIdIsLookedUpForEveryPacket)
{
    UseFile(DataPath("image_17.hex"));
    recorder.SetReadReply(AnswerFrom(1));
    recorder.SetEventHook([this](const std::string &event) {
        // The post for a packet comes before its write, so a collection that arrives here is
        // already used for packet 1. The new id 0x1009 shows as 4105 in the events; an id looked
        // up once for the whole transfer would leave 2 in all three.
        if (event == "post 0x600 1 0")
            core.state.DeviceList.Arrive(DeviceState(1, 0x1009, DATA_USAGE, DATA_USAGE_PAGE));
    });
    Transfer();
    const Events packets = recorder.EventsStartingWith("ord4");
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].substr(0, 9), "ord4 id=2");
    EXPECT_EQ(packets[1].substr(0, 12), "ord4 id=4105");
    EXPECT_EQ(packets[2].substr(0, 12), "ord4 id=4105");
}

struct ConfirmCase {
    const char *name;
    int answerFrom; // 0: never
    size_t queries; // version queries after the transfer
    bool finished;
};

void PrintTo(const ConfirmCase &c, std::ostream *out) { *out << c.name; }

class ConfirmTest : public UpdateFixture, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmTest, VersionReadBack)
{
    const ConfirmCase &c = GetParam();
    UseFile(DataPath("image_17.hex"));
    recorder.SetReadReply(AnswerFrom(c.answerFrom));
    // This value and the old version 9.9 are set so that the end state tells the outcomes apart. A
    // finished update leaves updateEnabled at 0 and puts "25" in place of the version; a restart
    // sets updateEnabled to 1 and leaves the version empty.
    core.state.updateEnabled = 0;
    core.state.SetVersion(VersionNumbers{9, 9});
    Transfer();

    const Events afterTransfer = Between("precise off", "");
    size_t queries = 0;
    for (const std::string &event : afterTransfer) {
        // Stops at the bar's move to 100 or at the next enter-update command, whichever ends the
        // confirmation. Without this, the query sent when the link is opened again would be
        // counted too.
        if (event == "post 0x600 100 0" || event == "ord5 id=1 07 30 00 00 00 00 00 00")
            break;
        queries += event == QUERY;
    }
    EXPECT_EQ(queries, c.queries);
    if (c.finished) {
        EXPECT_EQ(core.window.Text(), u"Finish!!!");
        EXPECT_EQ(core.state.FirmwareVersion(), u"25");
        EXPECT_EQ(core.state.progressState, PROGRESS_CONFIRMED);
        EXPECT_EQ(core.state.skipCommand3, 0);
        EXPECT_EQ(core.state.updateEnabled, 0);
        // Bar to 100, status repainted, then the link re-opened and command 3.
        const Events tail(afterTransfer.end() - 11, afterTransfer.end());
        // Entries 3 and 8 are compared with themselves, so their text is left open while their
        // places in the order are still checked.
        EXPECT_EQ(tail, (Events{"post 0x600 100 0", "invalidate 15,83,215,118", "ord3", tail[3], "ord8",
                                "ord2 hwnd=4660 msg=0x502", QUERY, "wait 100", tail[8], "wait 900",
                                "ord5 id=1 07 03 00 00 00 00 00 00"}));
    } else {
        EXPECT_EQ(core.window.Text(), u"Updating");
        EXPECT_EQ(core.state.FirmwareVersion(), u"");
        EXPECT_EQ(core.state.progressState, PROGRESS_SENDING);
        EXPECT_EQ(core.state.skipCommand3, 1);
        EXPECT_EQ(core.state.command3Pending, 0);
        EXPECT_EQ(core.state.updateEnabled, 1);
        // Started again from the enter-update command; the window arms the wait.
        const Events tail(afterTransfer.end() - 4, afterTransfer.end());
        // The restart asks for the timer with "request", where a click gives "arm": this path
        // normally runs on the worker, and the timer belongs to the window.
        EXPECT_EQ(tail, (Events{"invalidate 15,83,215,118", "ord5 id=1 07 30 00 00 00 00 00 00", "request 532 10000",
                                "post 0x600 0 0"}));
    }
}

// One query goes with each read. In ThirdAnswer reads 1 and 2 bring nothing and the third ends the
// confirmation; without an answer it gives up after ten.
const ConfirmCase CONFIRMS[] = {
    {"FirstAnswer", 1, 1, true},
    {"ThirdAnswer", 3, 3, true},
    {"NoAnswer", 0, 10, false},
};
INSTANTIATE_TEST_SUITE_P(Confirmation, ConfirmTest, ::testing::ValuesIn(CONFIRMS),
                         [](const auto &row) { return std::string(row.param.name); });

// A write the library fails ends the transfer at once: nothing after it is
// sent, no version is asked for (the device would answer one over a broken
// image), and the update starts again from the enter-update command.
TEST_F(UpdateFixture, RefusedWriteEndsTheTransferAndStartsAgain)
{
    struct Case {
        const char *refused; // the write that fails
        size_t packetsSent;  // data writes tried, the refused one included
        const char16_t *debugLine;
    };
    const Case cases[] = {
        {"ord5 id=1 07 32 00 11 00 00 00 00", 0, u"write refused: header\n"},
        {"ord4 id=2 01 02 03 04 05 06 07 08", 1, u"write refused: packet 0\n"},
        {"ord4 id=2 09 0a 0b 0c 0d 0e 0f 10", 2, u"write refused: packet 1\n"},
        {"ord4 id=2 ff 00 00 00 00 00 00 00", 3, u"write refused: packet 2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refused);
        recorder.Clear();
        UseFile(DataPath("image_17.hex"));
        recorder.SetReadReply(AnswerFrom(1)); // the device would answer a query
        // Replaces the refusal of the case before. It holds c by reference, which is fine because
        // the entry in cases outlives every call made in this pass.
        recorder.SetWriteRefusal([&c](const std::string &event) { return event == c.refused; });
        core.state.updateEnabled = 0;
        Transfer();

        EXPECT_EQ(recorder.EventsStartingWith("ord4").size(), c.packetsSent);
        EXPECT_TRUE(recorder.EventsStartingWith(QUERY).empty());
        // The recorder adds " refused" to the event of a write it fails, so the search must use
        // that longer text.
        Events after = Between(std::string(c.refused) + " refused", "");
        // "precise off" is recorded when a packet is refused, but the header goes out before
        // "precise on". Removing it lets one expected list serve all four cases.
        after.erase(std::remove(after.begin(), after.end(), "precise off"), after.end());
        EXPECT_EQ(after, (Events{"invalidate 15,83,215,118", "ord5 id=1 07 30 00 00 00 00 00 00", "request 532 10000",
                                 "post 0x600 0 0"}));
        EXPECT_EQ(core.window.Text(), u"Updating");
        EXPECT_EQ(core.state.skipCommand3, 1);
        EXPECT_EQ(core.state.updateEnabled, 1);
        EXPECT_EQ(recorder.DebugLines().back(), c.debugLine);
    }
}

// The enter-update command refused: a device that never left stayed where it
// was, and the update ends with the failure text when the wait is over; one
// that was away, or left after the command, is waited for as always and told
// again once it is back.
TEST(UpdateSequence, RefusedEnterUpdateFailsOnlyWhenTheDeviceStayed)
{
    // The first two flags say where the device is when the command goes out and whether it leaves
    // before the wait timer fires; together they decide whether the refusal is final.
    struct Case {
        const char *name;
        bool presentAtTheCommand;
        bool leavesAfterIt;
        bool fails;
    };
    const Case cases[] = {
        {"stayed", true, false, true},
        {"away", false, false, false},
        {"left after it", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new run for each case, because the device list and the update's state would otherwise
        // carry over into the next one.
        UpdateRun run;
        CoreRecorder &recorder = run.recorder;
        EnginePieces &core = run.core;
        if (c.presentAtTheCommand)
            run.UseFile(DataPath("image_17.hex"));
        else
            run.file = ReadFirmwareFile(DataPath("image_17.hex"));
        // Matches the command bytes wherever they stand in the event, and stays in force for later
        // commands until it is replaced.
        recorder.SetWriteRefusal([](const std::string &event) { return event.find(" 07 30 ") != std::string::npos; });
        core.update.StartUpdate(run.file);
        EXPECT_EQ(core.window.Text(), u"Updating");
        EXPECT_EQ(recorder.DebugLines().back(), u"write refused: enter-update\n");
        // Closing is refused from the command on, also while nothing is sent.
        EXPECT_TRUE(core.update.IsUpdateBusy());
        // Losing the data collection alone is enough for the device to count as having left.
        if (c.leavesAfterIt)
            core.state.DeviceList.Remove(DATA_ID);

        recorder.Clear();
        // The refusal is judged here and not at the command. A device that stayed ends the update
        // at once, while one that was away, even briefly, moves on to polling.
        core.update.OnUpdateWaitTimer();
        if (c.fails) {
            EXPECT_EQ(recorder.Events(), (Events{"stop 532", "invalidate 15,83,215,118"}));
            EXPECT_EQ(core.window.Text(), u"Update failed");
            EXPECT_EQ(core.state.updateEnabled, 1);
            EXPECT_EQ(core.state.skipCommand3, 0);
            EXPECT_FALSE(core.update.IsUpdateBusy());
            EXPECT_EQ(recorder.EngineEventsSeen(), Events{"outcome write-refused enter-update transfers=0"});
            // A click that the device takes then updates it as always.
            recorder.SetWriteRefusal(nullptr);
            recorder.Clear();
            core.update.StartUpdate(run.file);
            core.update.OnUpdateWaitTimer();
            EXPECT_EQ(recorder.Events().back(), "arm 533 1000");
        } else {
            EXPECT_EQ(recorder.Events(), (Events{"stop 532", "arm 533 1000"}));
            EXPECT_EQ(core.window.Text(), u"Updating");
            EXPECT_EQ(core.state.skipCommand3, 1);
            recorder.Clear();
            // Both collections are present again, so the next poll finds the device.
            run.UseFile(DataPath("image_17.hex"));
            core.update.OnUpdatePollTimer();
            // Being back does not start the transfer, since the device never took the command. The
            // poll sends it again and arms the full wait; as the refusal is still in force, this
            // try fails too and no header follows.
            EXPECT_EQ(recorder.Events(), (Events{"stop 533", "invalidate 15,83,215,118",
                                                 "ord5 id=1 07 30 00 00 00 00 00 00 refused", "arm 532 10000"}));
            EXPECT_TRUE(core.update.IsUpdateBusy());
            EXPECT_TRUE(recorder.EventsStartingWith("ord5 id=1 07 32").empty());
        }
    }
}

// With a limit, an update that is never confirmed fails after that many
// restarts instead of starting again without end.
TEST_F(UpdateFixture, RestartLimitEndsAnUnconfirmedUpdate)
{
    UseFile(DataPath("image_17.hex"));
    recorder.SetReadReply(AnswerFrom(0)); // never answers
    // Set before the start and kept across updates: the limit counts restarts, so 1 allows two
    // transfers in all.
    core.update.SetRestartLimit(1);
    core.update.StartUpdate(file);
    EXPECT_EQ(core.update.Restarts(), 0);
    core.update.SendFwToDevice(file.image); // unconfirmed: restart 1
    EXPECT_EQ(core.update.Restarts(), 1);
    // One command comes from StartUpdate and one from the restart. The timers never fire here, so
    // the test calls SendFwToDevice again itself to play the second transfer.
    EXPECT_EQ(recorder.EventsStartingWith("ord5 id=1 07 30").size(), 2u);
    recorder.Clear();
    core.update.SendFwToDevice(file.image); // unconfirmed again: the limit is reached
    EXPECT_EQ(core.update.Restarts(), 1);
    EXPECT_TRUE(recorder.EventsStartingWith("ord5 id=1 07 30").empty());
    EXPECT_EQ(core.window.Text(), u"Update failed");
    EXPECT_EQ(core.state.updateEnabled, 1);
    EXPECT_EQ(recorder.EngineEventsSeen().back(), "outcome no-version transfers=2");
    EXPECT_FALSE(core.update.IsUpdateBusy());
    // A new update counts its restarts from zero.
    core.update.StartUpdate(file);
    EXPECT_EQ(core.update.Restarts(), 0);
}

// The program is ending: the worker sends no further packet, no query and no
// second enter-update command, and leaves the status alone.
TEST_F(UpdateFixture, StopRequestedMidTransferEndsTheWorkerQuietly)
{
    UseFile(DataPath("image_17.hex"));
    recorder.SetReadReply(AnswerFrom(1));
    core.update.StartUpdate(file);
    recorder.Clear();
    recorder.SetEventHook([this](const std::string &event) {
        // The request comes between the post and the write of packet 1. That packet still goes out
        // and the worker stops before packet 2, which makes the two writes expected below.
        if (event == "post 0x600 1 0")
            core.update.RequestStop();
    });
    // The poll can be called without the wait timer first: the update has been started and the
    // device is present, so the worker starts at once.
    core.update.OnUpdatePollTimer();
    core.update.JoinWorker();
    EXPECT_EQ(recorder.EventsStartingWith("ord4").size(), 2u);
    EXPECT_TRUE(recorder.EventsStartingWith(QUERY).empty());
    EXPECT_TRUE(recorder.EventsStartingWith("ord5 id=1 07 30").empty());
    EXPECT_TRUE(recorder.EventsStartingWith("request").empty());
    EXPECT_FALSE(core.update.IsUpdateBusy());
    EXPECT_NE(core.window.Text(), u"Finish!!!");
    EXPECT_EQ(recorder.EngineEventsSeen().back(), "outcome stopped");
}

// The file is read once, at the click: one replaced or removed while the
// device restarts changes nothing of what is sent.
TEST_F(UpdateFixture, TheImageIsReadOnceForTheWholeUpdate)
{
    const std::string path = WriteTempFile("replaced.hex", GeneratedHexFile(2, 0), ::testing::TempDir());
    UseFile(Utf8ToUtf16(path));
    recorder.SetReadReply(AnswerFrom(1));
    core.update.StartUpdate(file);
    // Overwrites the same path after the click. A second read at the poll would find a damaged
    // file and send nothing.
    WriteTempFile("replaced.hex", "not a firmware file\n", ::testing::TempDir());
    core.update.OnUpdateWaitTimer();
    core.update.OnUpdatePollTimer();
    core.update.JoinWorker();
    // Two records of 16 bytes and the 0xff make 33 bytes, 0x21 in the header, and 33 / 8 + 1 = 5
    // packets.
    EXPECT_EQ(recorder.EventsStartingWith("ord5 id=1 07 32"), Events{"ord5 id=1 07 32 00 21 00 00 00 00"});
    EXPECT_EQ(recorder.EventsStartingWith("ord4").size(), 5u);
    EXPECT_EQ(core.window.Text(), u"Finish!!!");
}

TEST_F(UpdateFixture, BusyWhileTheWorkerRunsAndClicksAreIgnored)
{
    UseFile(DataPath("image_17.hex"));
    recorder.SetReadReply(AnswerFrom(1));
    std::mutex mutex;
    std::condition_variable changed;
    bool inHeaderWait = false, released = false;
    core.update.StartUpdate(file);
    recorder.Clear();
    // Runs on the worker and holds it in the header's wait, so that the test can act while a
    // transfer is surely under way. It uses the test's local variables by reference, so the worker
    // must be joined before they go out of scope.
    recorder.SetEventHook([&](const std::string &event) {
        if (event != "wait 500")
            return;
        std::unique_lock<std::mutex> lock(mutex);
        inHeaderWait = true;
        changed.notify_all();
        // The wait gives up the mutex while it sleeps, so the test can take it to set released.
        // The condition is checked again on waking, so a notification that comes early is not
        // lost.
        changed.wait(lock, [&] { return released; });
    });
    core.update.OnUpdatePollTimer();
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without this the calls below could come before the worker has reached the transfer, and
        // the test would depend on timing.
        changed.wait(lock, [&] { return inHeaderWait; });
    }
    EXPECT_TRUE(core.update.IsUpdateBusy());
    // Neither call may have an effect now. The counts at the end show it: no new enter-update
    // command, one stop of the poll timer and one header.
    core.update.StartUpdate(file);
    core.update.OnUpdatePollTimer();
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    core.update.JoinWorker();
    EXPECT_FALSE(core.update.IsUpdateBusy());
    EXPECT_TRUE(recorder.EventsStartingWith("ord5 id=1 07 30").empty());
    EXPECT_EQ(recorder.EventsStartingWith("stop 533").size(), 1u);
    EXPECT_EQ(recorder.EventsStartingWith("ord5 id=1 07 32").size(), 1u);
}

TEST_F(UpdateFixture, ExceptionInTheWorkerEndsTheUpdateAndLeavesItUsable)
{
    UseFile(DataPath("image_17.hex"));
    core.state.updateEnabled = 0;
    int packets = 0;
    recorder.SetEventHook([&packets](const std::string &event) {
        // The counter goes up only for packet writes, because && skips it for other events, so the
        // throw comes at the second packet.
        if (event.rfind("ord4", 0) == 0 && ++packets == 2)
            throw std::runtime_error("device write failed");
    });
    core.update.StartUpdate(file);
    core.update.OnUpdatePollTimer();
    // The exception has to be caught on the worker itself, since one that left its thread would
    // end the whole test program.
    core.update.JoinWorker();
    EXPECT_FALSE(core.update.IsUpdateBusy());
    EXPECT_EQ(core.window.Text(), u"Update failed");
    EXPECT_EQ(core.state.updateEnabled, 1);
    const std::vector<std::u16string> lines = recorder.DebugLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), u"exception at update worker: device write failed\n");
    // No packet after the failing one, and the bar goes back to empty.
    EXPECT_EQ(recorder.EventsStartingWith("ord4").size(), 2u);
    EXPECT_EQ(recorder.Events().back(), "post 0x600 0 0");

    // The next update runs to its end.
    recorder.SetEventHook(nullptr);
    // The hook is removed first, and the device now answers, so this update can also be confirmed.
    // It shows that the failed worker left no busy mark that would block a new start.
    recorder.SetReadReply(AnswerFrom(1));
    core.update.StartUpdate(file);
    core.update.OnUpdatePollTimer();
    core.update.JoinWorker();
    EXPECT_EQ(core.window.Text(), u"Finish!!!");
}

} // namespace
