// The faults the simulated device can be set to show.
#include "model_test_support.h"

namespace {

// Enter update mode and wait until the device is back.
void EnterUpdateMode(DeviceDriver &device)
{
    device.Send(Command(0x30));
    device.Wait(2s);
    device.TakeEvents();
}

TEST(Q7N0Faults, AbsentDeviceHasNoCollectionsAndTakesNothing)
{
    SimSettings settings = TestSettings();
    settings.attached = false;
    DeviceDriver device(settings);
    EXPECT_FALSE(device.model.Attached());
    EXPECT_TRUE(device.model.PresentCollections().empty());
    EXPECT_EQ(device.model.WriteReport(1, Command(0x80).data(), device.now), ReportOutcome::UnknownId);
    EXPECT_FALSE(device.model.NextDueTime().has_value());
}

TEST(Q7N0Faults, NeverReturnsAfterEnterUpdate)
{
    SimSettings settings = TestSettings();
    settings.neverReturnAfterEnterUpdate = true;
    DeviceDriver device(settings);
    device.Send(Command(0x30));
    device.Wait(1h);
    EXPECT_EQ(device.TakeEvents(), "-C -D update");
    EXPECT_TRUE(device.model.PresentCollections().empty());
    EXPECT_FALSE(device.model.NextDueTime().has_value());
}

// What the command 3 that ends an update does: the device restarts into the
// new image; one fault keeps it away for good, another starts the old
// application again although the image is stored.
TEST(Q7N0Faults, TheRestartAfterAnUpdate)
{
    struct Case {
        const char *label;
        bool neverReturn;
        bool keepOld;
        const char *events;
        std::optional<Report> version; // what the application answers, when it is back
        FirmwareVersion kept;          // the application's version in the device's state
    };
    const Case cases[] = {
        {"the new application", false, false, "-C -D application +C +D", Report{7, 2, 6, 0, 0, 0, 0, 0}, {2, 6}},
        {"never back after command 3", true, false, "-C -D application", std::nullopt, {2, 6}},
        {"the old application again", false, true, "-C -D application +C +D", Report{7, 1, 4, 0, 0, 0, 0, 0},
         {1, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SimSettings settings = TestSettings();
        settings.neverReturnAfterCommand3 = c.neverReturn;
        settings.keepOldApplication = c.keepOld;
        DeviceDriver device(settings);
        // The enter-update command brings it back, whatever the fault.
        EnterUpdateMode(device);
        ASSERT_EQ(device.model.Mode(), DeviceMode::Update);
        const auto image = MakeImage(300, {2, 6});
        device.SendImage(image);
        EXPECT_EQ(device.QueryVersion(), (Report{7, 2, 6, 0, 0, 0, 0, 0})) << "the transfer is confirmed";
        device.TakeEvents();

        device.Send(Command(0x03));
        device.Wait(1h);
        EXPECT_EQ(device.TakeEvents(), c.events);
        EXPECT_FALSE(device.model.NextDueTime().has_value());
        if (c.version)
            EXPECT_EQ(device.QueryVersion(), *c.version);
        else
            EXPECT_TRUE(device.model.PresentCollections().empty());
        const DeviceState state = device.model.State();
        EXPECT_EQ(state.mode, DeviceMode::Application);
        EXPECT_EQ(state.applicationVersion.major, c.kept.major);
        EXPECT_EQ(state.applicationVersion.minor, c.kept.minor);
        EXPECT_EQ(state.storedImage, image);
    }
    // Command 3 to the running application is no restart into a new image:
    // the device comes back from it.
    SimSettings settings = TestSettings();
    settings.neverReturnAfterCommand3 = true;
    DeviceDriver device(settings);
    device.Send(Command(0x03));
    device.Wait(1h);
    EXPECT_EQ(device.TakeEvents(), "-C -D application +C +D");
}

// Every answer comes late and through the input report alone: a read of the
// collection finds nothing, before the answer is due or after.
TEST(Q7N0Faults, AnswersLateThroughTheInputReportOnly)
{
    SimSettings settings = TestSettings();
    settings.lateAnswer = 1000ms;
    settings.inputReports = false; // the late answer is an input report all the same
    DeviceDriver device(settings);
    device.Send(Command(0x80));
    device.Wait(999ms);
    EXPECT_EQ(device.model.ReadReply(device.CommandId(), device.now).status, ReplyRead::Status::Nothing);
    EXPECT_EQ(device.TakeEvents(), "");
    device.Wait(1ms);
    ASSERT_EQ(device.events.size(), 1u);
    EXPECT_TRUE(device.events[0].lateAnswer);
    EXPECT_EQ(device.events[0].at, SimTime(1000ms));
    EXPECT_EQ(device.events[0].report, (std::array<uint8_t, INPUT_REPORT_BYTES>{7, 1, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(device.TakeEvents(), "iC");
    EXPECT_EQ(device.model.ReadReply(device.CommandId(), device.now).status, ReplyRead::Status::Nothing);
    EXPECT_EQ(device.QueryVersion(), Command(0x80));
}

TEST(Q7N0Faults, LosesTheDataCollectionMidTransferOnce)
{
    SimSettings settings = TestSettings();
    settings.loseDataCollectionAfter = 10;
    DeviceDriver device(settings);
    EnterUpdateMode(device);
    const auto image = MakeImage(400, {2, 0});

    const auto outcomes = device.SendImage(image);
    EXPECT_EQ(device.TakeEvents(), "-D");
    EXPECT_EQ(outcomes[9], ReportOutcome::Accepted);
    EXPECT_EQ(outcomes[10], ReportOutcome::UnknownId); // sent to id 0: the data collection is gone
    EXPECT_EQ(device.QueryVersion(), Command(0x80));

    // The updater starts again with the enter-update command; both come back.
    UpdateAgain(device, image, "-C update +C +D", Report{7, 2, 0, 0, 0, 0, 0, 0});
}

TEST(Q7N0Faults, LosesPowerMidTransferAndComesBackWithNothingStored)
{
    SimSettings settings = TestSettings();
    settings.powerLossAfter = 10;
    settings.startImage = MakeImage(400, {2, 0}); // stored before: the power loss takes it
    DeviceDriver device(settings);
    EnterUpdateMode(device);
    EXPECT_EQ(device.QueryVersion(), (Report{7, 2, 0, 0, 0, 0, 0, 0}));
    device.TakeEvents();

    const auto image = MakeImage(400, {2, 1});
    const auto outcomes = device.SendImage(image);
    device.Wait(2s);
    // Both collections go at once, and the device restarts in update mode.
    EXPECT_EQ(device.TakeEvents(), "-C -D update +C +D");
    EXPECT_EQ(outcomes[9], ReportOutcome::Accepted);
    EXPECT_EQ(outcomes[10], ReportOutcome::Rebooting);
    EXPECT_EQ(outcomes.back(), ReportOutcome::UnknownId);
    EXPECT_EQ(device.model.Mode(), DeviceMode::Update);
    EXPECT_FALSE(device.model.State().storedImage.has_value());
    EXPECT_EQ(device.QueryVersion(), Command(0x80));

    // Only the first transfer loses power: the restarted update goes through.
    UpdateAgain(device, image, "-C -D update +C +D", Report{7, 2, 1, 0, 0, 0, 0, 0});
}

TEST(Q7N0Faults, LeavesTheVersionUnansweredAfterATransferNTimes)
{
    SimSettings settings = TestSettings();
    settings.silentVersionQueries = 3;
    DeviceDriver device(settings);
    // The application's answers do not count.
    EXPECT_EQ(device.QueryVersion(), (Report{7, 1, 4, 0, 0, 0, 0, 0}));
    EnterUpdateMode(device);
    device.SendImage(MakeImage(300, {2, 1}));
    for (int query = 0; query < 3; ++query)
        EXPECT_EQ(device.QueryVersion(), Command(0x80)) << "query " << query;
    EXPECT_EQ(device.QueryVersion(), (Report{7, 2, 1, 0, 0, 0, 0, 0}));
}

TEST(Q7N0Faults, DropsPacketsOfTheFirstTransferOnly)
{
    SimSettings settings = TestSettings();
    settings.dropPackets = {3};
    DeviceDriver device(settings);
    EnterUpdateMode(device);
    // 296 bytes go in 37 packets and one of zeros: with one lost, the zeros
    // complete the announced size and everything after the lost packet has
    // moved up by 8 bytes.
    const auto image = MakeImage(296, {2, 2});

    const auto outcomes = device.SendImage(image);
    EXPECT_EQ(outcomes[3], ReportOutcome::Dropped);
    EXPECT_EQ(outcomes.back(), ReportOutcome::Stored);
    std::vector<uint8_t> expected(image.begin(), image.begin() + 24);
    expected.insert(expected.end(), image.begin() + 32, image.end());
    expected.resize(image.size(), 0);
    EXPECT_EQ(device.model.StoredImage(), expected);

    device.Send(Command(0x30));
    device.Wait(2s);
    const auto again = device.SendImage(image);
    EXPECT_EQ(std::count(again.begin(), again.end(), ReportOutcome::Dropped), 0);
    EXPECT_EQ(device.model.StoredImage(), image);
}

TEST(Q7N0Faults, ALostPacketLeavesAnImageIncomplete)
{
    SimSettings settings = TestSettings();
    settings.dropPackets = {0};
    DeviceDriver device(settings);
    EnterUpdateMode(device);
    // 300 bytes need all 38 packets, the last one half full.
    const auto outcomes = device.SendImage(MakeImage(300, {2, 2}));
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ReportOutcome::Stored), 0);
    EXPECT_EQ(device.QueryVersion(), Command(0x80));
}

// Each refusal fault fails the write it names once, takes nothing of it, and
// lets the same write through the next time.
TEST(Q7N0Faults, RefusedWritesAreNotTakenAndOnlyTheFirstTime)
{
    const auto image = MakeImage(296, {2, 3});
    {
        SimSettings settings = TestSettings();
        settings.refuseEnterUpdate = 1;
        DeviceDriver device(settings);
        EXPECT_EQ(device.model.WriteReport(device.CommandId(), Command(0x30).data(), device.now),
                  ReportOutcome::Refused);
        device.Wait(2s);
        EXPECT_EQ(device.TakeEvents(), ""); // still in application mode, not re-enumerating
        EXPECT_EQ(device.model.Mode(), DeviceMode::Application);
        UpdateAgain(device, image, "-C -D update +C +D", Report{7, 2, 3, 0, 0, 0, 0, 0});
    }
    {
        SimSettings settings = TestSettings();
        settings.refuseHeader = true;
        DeviceDriver device(settings);
        EnterUpdateMode(device);
        const auto outcomes = device.SendImage(image); // the header is refused: no packet is taken
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ReportOutcome::Ignored), outcomes.size());
        EXPECT_EQ(device.QueryVersion(), Command(0x80));
        UpdateAgain(device, image, "-C -D update +C +D", Report{7, 2, 3, 0, 0, 0, 0, 0});
    }
    {
        SimSettings settings = TestSettings();
        settings.refusePackets = {3};
        DeviceDriver device(settings);
        EnterUpdateMode(device);
        const auto outcomes = device.SendImage(image);
        EXPECT_EQ(outcomes[3], ReportOutcome::Refused);
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ReportOutcome::Refused), 1);
        EXPECT_NE(device.model.StoredImage(), image);
        UpdateAgain(device, image, "-C -D update +C +D", Report{7, 2, 3, 0, 0, 0, 0, 0});
    }
}

TEST(Q7N0Faults, ANewHeaderStartsTheTransferAgain)
{
    SimSettings settings = TestSettings();
    settings.startMode = DeviceMode::Update;
    DeviceDriver device(settings);
    device.Send(Command(0x32, 1, 0x2c));
    const Report junk{9, 9, 9, 9, 9, 9, 9, 9};
    device.model.WriteData(device.DataId(), junk.data(), device.now);
    const auto image = MakeImage(300, {4, 2});
    device.SendImage(image);
    EXPECT_EQ(device.model.StoredImage(), image);
}

} // namespace
