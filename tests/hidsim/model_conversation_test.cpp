// The simulated device through a whole update, byte by byte, as the updater
// talks to it.
#include "model_test_support.h"

namespace {

TEST(Q7N0Conversation, WholeUpdateByteByByte)
{
    DeviceDriver device(TestSettings());
    ASSERT_EQ(device.CommandId(), 1);
    ASSERT_EQ(device.DataId(), 2);

    // Application mode answers the version query with its own version; the
    // answer also comes as an input report.
    EXPECT_EQ(device.QueryVersion(), (Report{7, 1, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(device.TakeEvents(), "iC");

    // Enter update mode: the device takes nothing more, leaves after its
    // delay, restarts in update mode and comes back with new ids.
    EXPECT_EQ(device.Send(Command(0x30)), ReportOutcome::Accepted);
    EXPECT_EQ(device.Send(Command(0x80)), ReportOutcome::Rebooting);
    device.Wait(99ms);
    EXPECT_EQ(device.TakeEvents(), "");
    device.Wait(1ms);
    EXPECT_EQ(device.TakeEvents(), "-C");
    EXPECT_EQ(device.Send(Command(0x80)), ReportOutcome::UnknownId);
    device.Wait(10ms);
    EXPECT_EQ(device.TakeEvents(), "-D update");
    device.Wait(999ms);
    EXPECT_EQ(device.TakeEvents(), "");
    device.Wait(1ms);
    EXPECT_EQ(device.TakeEvents(), "+C");
    device.Wait(10ms);
    EXPECT_EQ(device.TakeEvents(), "+D");
    EXPECT_EQ(device.CommandId(), 3);
    EXPECT_EQ(device.DataId(), 4);
    EXPECT_EQ(device.model.Mode(), DeviceMode::Update);

    // Update mode without a stored image has no version to tell.
    EXPECT_EQ(device.QueryVersion(), Command(0x80));

    // Header 07 32 01 2c announces 300 bytes; the 38th packet completes them.
    const auto image = MakeImage(300, {2, 7});
    const auto outcomes = device.SendImage(image);
    ASSERT_EQ(outcomes.size(), 38u);
    for (std::size_t packet = 0; packet + 1 < outcomes.size(); ++packet)
        EXPECT_EQ(outcomes[packet], ReportOutcome::Accepted) << "packet " << packet;
    EXPECT_EQ(outcomes.back(), ReportOutcome::Stored);
    EXPECT_EQ(device.model.StoredImage(), image);

    EXPECT_EQ(device.QueryVersion(), (Report{7, 2, 7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(device.TakeEvents(), "iC");

    // Command 3 restarts it in application mode, running the new image.
    EXPECT_EQ(device.Send(Command(3)), ReportOutcome::Accepted);
    device.Wait(2s);
    EXPECT_EQ(device.TakeEvents(), "-C -D application +C +D");
    EXPECT_EQ(device.model.Mode(), DeviceMode::Application);
    EXPECT_EQ(device.CommandId(), 5);
    EXPECT_EQ(device.DataId(), 6);
    EXPECT_EQ(device.QueryVersion(), (Report{7, 2, 7, 0, 0, 0, 0, 0}));
}

TEST(Q7N0Conversation, Command3InApplicationModeReenumeratesKeepingTheVersion)
{
    DeviceDriver device(TestSettings());
    EXPECT_EQ(device.Send(Command(3)), ReportOutcome::Accepted);
    device.Wait(2s);
    EXPECT_EQ(device.TakeEvents(), "-C -D application +C +D");
    EXPECT_EQ(device.CommandId(), 3);
    EXPECT_EQ(device.QueryVersion(), (Report{7, 1, 4, 0, 0, 0, 0, 0}));
}

TEST(Q7N0Conversation, Command3InUpdateModeWithoutImageStaysInUpdateMode)
{
    SimSettings settings = TestSettings();
    settings.startMode = DeviceMode::Update;
    DeviceDriver device(settings);
    device.Send(Command(3));
    device.Wait(2s);
    EXPECT_EQ(device.TakeEvents(), "-C -D update +C +D");
    EXPECT_EQ(device.QueryVersion(), Command(0x80));
}

// The header holds only the low 16 bits of the size; the device stores what
// it announced and ignores the packets beyond.
TEST(Q7N0Conversation, StoresExactlyTheAnnouncedBytes)
{
    struct Case {
        const char *label;
        std::size_t imageSize;
        std::size_t storedSize;
        bool carriesVersion;
    };
    const Case cases[] = {
        {"version bytes are the last two", IMAGE_VERSION_OFFSET + 2, IMAGE_VERSION_OFFSET + 2, true},
        {"one byte short of the version", IMAGE_VERSION_OFFSET + 1, IMAGE_VERSION_OFFSET + 1, false},
        {"multiple of 8: the zero packet after is ignored", 4464, 4464, true},
        {"70000 bytes announce 4464", 70000, 4464, true},
        {"empty image", 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SimSettings settings = TestSettings();
        settings.startMode = DeviceMode::Update;
        DeviceDriver device(settings);
        const auto image = MakeImage(c.imageSize, {3, 1});
        const auto outcomes = device.SendImage(image);
        const auto firstStored = std::find(outcomes.begin(), outcomes.end(), ReportOutcome::Stored);
        if (c.storedSize > 0) {
            ASSERT_NE(firstStored, outcomes.end());
            EXPECT_EQ(static_cast<std::size_t>(firstStored - outcomes.begin()), (c.storedSize - 1) / 8);
            for (auto later = firstStored + 1; later != outcomes.end(); ++later)
                EXPECT_EQ(*later, ReportOutcome::Ignored);
        }
        EXPECT_EQ(device.model.StoredImage(), std::vector<uint8_t>(image.begin(), image.begin() + c.storedSize));
        EXPECT_EQ(device.QueryVersion(), (c.carriesVersion ? Report{7, 3, 1, 0, 0, 0, 0, 0} : Command(0x80)));
    }
}

TEST(Q7N0Conversation, ReportsGoOnlyWhereTheyBelong)
{
    DeviceDriver device(TestSettings());
    const Report query = Command(0x80);
    EXPECT_EQ(device.model.WriteReport(0, query.data(), device.now), ReportOutcome::UnknownId);
    EXPECT_EQ(device.model.WriteReport(77, query.data(), device.now), ReportOutcome::UnknownId);
    EXPECT_EQ(device.model.WriteReport(device.DataId(), query.data(), device.now), ReportOutcome::WrongCollection);
    EXPECT_EQ(device.model.WriteData(device.CommandId(), query.data(), device.now), ReportOutcome::WrongCollection);
    // Data and headers mean nothing to the application.
    EXPECT_EQ(device.model.WriteData(device.DataId(), query.data(), device.now), ReportOutcome::Ignored);
    EXPECT_EQ(device.Send(Command(0x32, 0, 8)), ReportOutcome::Ignored);
    // A report that is not a command report (id 7) is not a command.
    const Report otherId{1, 0x30, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(device.model.WriteReport(device.CommandId(), otherId.data(), device.now), ReportOutcome::Ignored);
    device.Wait(5s);
    EXPECT_EQ(device.TakeEvents(), "");
}

TEST(Q7N0Conversation, ReplyIsReadOnceAndOnlyFromTheCommandCollectionWhenReady)
{
    DeviceDriver device(TestSettings());
    device.Send(Command(0x80));
    EXPECT_EQ(device.model.ReadReply(device.CommandId(), device.now).status, ReplyRead::Status::NotYet);
    EXPECT_EQ(device.model.ReadReply(device.CommandId(), device.now).readyAt, device.now + 5ms);
    device.Wait(5ms);
    EXPECT_EQ(device.model.ReadReply(0, device.now).status, ReplyRead::Status::Nothing);
    EXPECT_EQ(device.model.ReadReply(device.DataId(), device.now).status, ReplyRead::Status::Nothing);
    EXPECT_EQ(device.model.ReadReply(device.CommandId(), device.now).status, ReplyRead::Status::Ready);
    EXPECT_EQ(device.model.ReadReply(device.CommandId(), device.now).status, ReplyRead::Status::Nothing);
}

} // namespace
