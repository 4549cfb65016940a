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
