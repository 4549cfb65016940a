// A unit plugged in and pulled out on the schedule of its `plug` setting.
#include "model_test_support.h"

#include <optional>

namespace {

SimSettings Plugged(const char *plug, bool attached = true)
{
    SimSettings settings = TestSettings();
    settings.attached = attached;
    const auto intervals = ParsePlugIntervals(plug);
    EXPECT_TRUE(intervals.has_value()) << plug;
    settings.plug = intervals.value_or(std::vector<PlugInterval>{});
    return settings;
}

// Hands the model a state as another process left it in the state file.
class KeptState final : public DeviceStateKeeper {
public:
    void Keep(const DeviceState &state) override { kept = state; }
    std::optional<DeviceState> Recall() override { return kept; }
    std::optional<DeviceState> kept;
};

// What the host sees of a schedule: the events of each second and whether
// the unit is there at its end.
TEST(Q7N0Plug, ScheduleOfStretches)
{
    struct Case {
        const char *plug;
        bool attached;
        std::vector<std::string> seconds; // at 0 s, 1 s, ...: the events since, then "+" plugged in or "-"
    };
    const Case cases[] = {
        {"0-", true, {"+", "+", "+"}},
        {"0-1500, 2500-", true, {"+", "+", "out:C1:D2 -", "in:C3:D4 +"}},
        {"1000-2000", true, {"-", "in:C1:D2 +", "out:C1:D2 -"}},
        {"500-600, 700-800, 2000-", true, {"-", "in:C1:D2 out:C1:D2 in:C3:D4 out:C3:D4 -", "in:C5:D6 +"}},
        {"0-", false, {"-", "-", "-"}}, // attached = 0 holds over plug
        {"1000-", false, {"-", "-", "-"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.plug) + (c.attached ? "" : ", attached = 0"));
        DeviceDriver device(Plugged(c.plug, c.attached));
        EXPECT_EQ(device.model.PresentCollections().size(), c.seconds.front().back() == '+' ? 2u : 0u);
        std::vector<std::string> seen;
        for (std::size_t second = 0; second < c.seconds.size(); ++second) {
            if (second > 0)
                device.Wait(1s);
            std::string events = device.TakeEvents();
            const bool in = device.model.PluggedIn();
            EXPECT_EQ(device.model.PresentCollections().size(), in ? 2u : 0u);
            seen.push_back(events + (events.empty() ? "" : " ") + (in ? "+" : "-"));
        }
        EXPECT_EQ(seen, c.seconds);
    }
}

TEST(Q7N0Plug, SettingsTakeOnlyOrderedStretches)
{
    struct Case {
        const char *text;
        bool taken;
    };
    const Case cases[] = {
        {"0-20000, 30000-", true}, {" 5-6 ,7-8", true}, {"0x10-0x20", true}, {"100-", true},
        {"", false},               {"100", false},      {"-100", false},     {"200-100", false},
        {"100-100", false},        {"0-100, 100-", false}, {"0-200, 100-300", false},
        {"0-, 100-", false},       {"0-100,", false},   {"0-100,,200-", false}, {"a-b", false},
        {"0-86400001", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParsePlugIntervals(c.text).has_value(), c.taken) << '"' << c.text << '"';
    const auto intervals = ParsePlugIntervals("0-20000, 30000-");
    ASSERT_TRUE(intervals.has_value());
    ASSERT_EQ(intervals->size(), 2u);
    EXPECT_EQ((*intervals)[0].from, 0ms);
    EXPECT_EQ((*intervals)[0].until, std::optional<SimTime>(20000ms));
    EXPECT_EQ((*intervals)[1].from, 30000ms);
    EXPECT_FALSE((*intervals)[1].until.has_value());
}

// Pulled out in the middle of a re-enumeration, the device forgets it: it
// comes back in the mode it kept, settled, and takes reports at its new ids.
TEST(Q7N0Plug, PulledOutMidRestartComesBackAsKept)
{
    DeviceDriver device(Plugged("0-107, 1000-"));
    device.Send(Command(0x30));
    device.Wait(105ms); // the command collection has gone, the data collection not yet
    EXPECT_EQ(device.TakeEvents(), "-C");
    device.Wait(10ms);
    EXPECT_EQ(device.TakeEvents(), "out:D2");
    EXPECT_TRUE(device.model.Settled()) << "nothing of the restart is carried out unplugged";
    device.Wait(1s);
    EXPECT_EQ(device.TakeEvents(), "in:C3:D4");
    EXPECT_EQ(device.model.Mode(), DeviceMode::Application);
    EXPECT_EQ(device.model.WriteReport(2, Command(0x80).data(), device.now), ReportOutcome::UnknownId);
    EXPECT_EQ(device.QueryVersion(), (Report{7, 1, 4, 0, 0, 0, 0, 0}));
}

// Plugged in again, the device is what its memory holds now: another
// process may have updated it in the meantime.
TEST(Q7N0Plug, PluggedInAgainStartsFromTheKeptState)
{
    KeptState memory;
    DeviceDriver device(Plugged("0-1000, 2000-"), &memory);
    device.Wait(1500ms);
    DeviceState updatedElsewhere;
    updatedElsewhere.mode = DeviceMode::Update;
    updatedElsewhere.applicationVersion = {1, 4};
    updatedElsewhere.storedImage = MakeImage(300, {2, 9});
    updatedElsewhere.spent.transfers = 2;
    memory.kept = updatedElsewhere;
    device.Wait(1s);
    EXPECT_EQ(device.TakeEvents(), "out:C1:D2 in:C3:D4");
    EXPECT_EQ(device.model.Mode(), DeviceMode::Update);
    EXPECT_EQ(device.QueryVersion(), (Report{7, 2, 9, 0, 0, 0, 0, 0}));
    EXPECT_EQ(device.model.Spent().transfers, 2u);
}

} // namespace
