// The Linux device link against a made-up hidraw stack: which nodes make the
// watched collections, the notifications the host's sink gets, the bytes that
// reach a node, and what happens when a node goes or its name comes back.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "fake_hid_stack.h"
#include "hidraw_library.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t TEST_MESSAGE = 0x502;
const std::vector<uint8_t> VERSION_QUERY = {7, 0x80, 0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> PACKET = {1, 2, 3, 4, 5, 6, 7, 8};

// The host's side: every notification in the order it came, as "+id usage"
// for an arrival and "-id usage" for a removal.
class RecordingSink final : public HidNotificationSink {
public:
    void Post(uint32_t message, uintptr_t wParam, uintptr_t lParam) override
    {
        const auto *state = reinterpret_cast<const _DEVICE_STATE *>(lParam);
        std::lock_guard<std::mutex> lock(mutex_);
        wrong_ |= message != TEST_MESSAGE || wParam != 1;
        std::ostringstream line;
        line << (state->state == 1 ? '+' : '-') << state->dwDeviceID << ' '
             << (state->usage == COMMAND_USAGE ? "command" : "data");
        lines_.push_back(line.str());
        changed_.notify_all();
    }

    // Waits until `count` notifications came (at most `limit`) and gives them all.
    std::vector<std::string> WaitFor(std::size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
        return lines_;
    }
    bool WrongMessage()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return wrong_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool wrong_ = false;
};

// The input-report callback is a plain function: what it got goes here.
std::mutex g_inputMutex;
std::vector<std::vector<uint8_t>> g_inputs;

void RecordInput(uintptr_t, const uint8_t *report, uintptr_t length)
{
    std::lock_guard<std::mutex> lock(g_inputMutex);
    g_inputs.emplace_back(report, report + std::max<uintptr_t>(length, INPUT_REPORT_BYTES));
}

class HidrawLibraryTest : public ::testing::Test {
protected:
    // Polling is left to the test (Wake), or to a node that fails.
    explicit HidrawLibraryTest() : library_(stack_, 1h, [this](const std::string &line) { Note(line); }) {}

    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(g_inputMutex);
        g_inputs.clear();
    }

    int32_t Start()
    {
        const DeviceFilter filter = MakeQ7N0Filter();
        library_.SetFilter(&filter);
        library_.SetInputCallback(RecordInput);
        return library_.StartWatching(NotificationSinkHandle(sink_), TEST_MESSAGE);
    }

    int32_t Report(uint32_t id, const std::vector<uint8_t> &bytes)
    {
        return library_.WriteReport(id, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    int32_t Data(uint32_t id) { return library_.WriteData(id, PACKET.data(), static_cast<uint32_t>(PACKET.size())); }

    void Note(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        failures_ += line + "\n";
    }
    std::string Failures()
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        return failures_;
    }

    FakeHidStack stack_;
    RecordingSink sink_;
    std::mutex failureMutex_;
    std::string failures_;
    HidrawLibrary library_; // last: its threads stop before the rest goes
};

std::vector<uint8_t> WithLeadingZero(const std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> numbered(bytes.size() + 1, 0);
    std::copy(bytes.begin(), bytes.end(), numbered.begin() + 1);
    return numbered;
}

TEST_F(HidrawLibraryTest, GroupsCollectionsIntoUnitsBySerialAndPresentsTheChosenOne)
{
    stack_.PlugUnit("/dev/hidraw2", "/dev/hidraw3", u"Q7N0V00000002");
    stack_.PlugUnit("/dev/hidraw0", "/dev/hidraw1", u"Q7N0V00000001");
    stack_.Plug("/dev/hidraw4", u"Q7N0X", {{COMMAND_USAGE_PAGE, COMMAND_USAGE}}, 0x600C); // another model

    const std::vector<HidUnitInfo> units = library_.ListUnits();
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(std::u16string(units[0].serial), u"Q7N0V00000001");
    EXPECT_EQ(std::u16string(units[1].serial), u"Q7N0V00000002");
    EXPECT_EQ(std::u16string(units[2].serial), u"Q7N0X");
    EXPECT_EQ(units[2].productId, 0x600C);

    library_.ChooseUnit(u"Q7N0V00000002");
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(sink_.WaitFor(2), (std::vector<std::string>{"+1 command", "+2 data"}));
    EXPECT_EQ(Report(1, VERSION_QUERY), 1);
    EXPECT_EQ(Data(2), 1);
    EXPECT_EQ(stack_.DeviceAt("/dev/hidraw2")->Written(), (std::vector<std::vector<uint8_t>>{VERSION_QUERY}));
    EXPECT_EQ(stack_.DeviceAt("/dev/hidraw3")->Written(), (std::vector<std::vector<uint8_t>>{WithLeadingZero(PACKET)}));
    EXPECT_TRUE(stack_.DeviceAt("/dev/hidraw0")->Written().empty());
    EXPECT_TRUE(stack_.DeviceAt("/dev/hidraw1")->Written().empty());

    library_.ChooseUnit(u"NOBODY");
    EXPECT_EQ(Start(), 0) << "a serial nobody has presents nothing";
    EXPECT_FALSE(sink_.WrongMessage());
}

TEST_F(HidrawLibraryTest, ReportsGoWithTheirIdAndDataWithALeadingZero)
{
    // One device holding both collections: one node, listed once per collection.
    const auto device = stack_.Plug("/dev/hidraw0", u"Q7N0V00000001",
                                    {{DATA_USAGE_PAGE, DATA_USAGE}, {COMMAND_USAGE_PAGE, COMMAND_USAGE}});
    ASSERT_EQ(Start(), 1);
    const std::vector<std::string> arrivals = sink_.WaitFor(2);
    ASSERT_EQ(arrivals, (std::vector<std::string>{"+1 data", "+2 command"}));

    EXPECT_EQ(Data(1), 1);
    EXPECT_EQ(Report(2, VERSION_QUERY), 1);
    uint8_t reply[REPORT_LENGTH] = {};
    std::copy(VERSION_QUERY.begin(), VERSION_QUERY.end(), reply);
    ASSERT_EQ(library_.ReadReport(2, reply, REPORT_LENGTH), 1);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + REPORT_LENGTH), (std::vector<uint8_t>{7, 1, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(device->Written(), (std::vector<std::vector<uint8_t>>{WithLeadingZero(PACKET), VERSION_QUERY}));
    {
        std::lock_guard<std::mutex> lock(g_inputMutex);
        ASSERT_EQ(g_inputs.size(), 1u);
        EXPECT_EQ(g_inputs[0], (std::vector<uint8_t>{7, 1, 4, 0, 0, 0, 0, 0, 0})) << "9 bytes readable, zero past the report";
    }

    // Short reports, null buffers and ids nobody has are not sent.
    EXPECT_EQ(library_.WriteReport(2, VERSION_QUERY.data(), REPORT_LENGTH - 1), 0);
    EXPECT_EQ(library_.WriteData(1, nullptr, REPORT_LENGTH), 0);
    EXPECT_EQ(Report(0, VERSION_QUERY), 0);
    EXPECT_EQ(Report(0x10002, VERSION_QUERY), 0);
    EXPECT_EQ(device->Written().size(), 2u);
    // No query since the last reply: nothing to read.
    EXPECT_EQ(library_.ReadReport(2, reply, REPORT_LENGTH), 0);
}

TEST_F(HidrawLibraryTest, ARecreatedUnitGetsNewIdsWhetherItsNodeNamesChangeOrComeBack)
{
    struct Case {
        const char *label;
        const char *commandAfter;
        const char *dataAfter;
    };
    for (const Case &row : {Case{"new names", "/dev/hidraw2", "/dev/hidraw3"},
                            Case{"names reused", "/dev/hidraw0", "/dev/hidraw1"}}) {
        SCOPED_TRACE(row.label);
        FakeHidStack stack;
        RecordingSink sink;
        HidrawLibrary library(stack, 1h);
        stack.PlugUnit("/dev/hidraw0", "/dev/hidraw1", u"Q7N0V00000001");
        const DeviceFilter filter = MakeQ7N0Filter();
        library.SetFilter(&filter);
        ASSERT_EQ(library.StartWatching(NotificationSinkHandle(sink), TEST_MESSAGE), 1);
        ASSERT_EQ(sink.WaitFor(2).size(), 2u);

        // Destroyed and made again between two listings.
        stack.Recreate("/dev/hidraw0", "/dev/hidraw1", row.commandAfter, row.dataAfter, u"Q7N0V00000001");
        library.Wake();
        // Each collection leaves and comes back with a new id; which of the
        // two a listing sees first depends on which node failed first.
        const std::vector<std::string> seen = sink.WaitFor(6);
        ASSERT_EQ(seen.size(), 6u);
        std::set<std::string> removals;
        std::map<std::string, uint32_t> arrivals;
        for (std::size_t index = 2; index < seen.size(); ++index) {
            const std::string usage = seen[index].substr(seen[index].find(' ') + 1);
            const auto id = static_cast<uint32_t>(std::stoul(seen[index].substr(1)));
            if (seen[index][0] == '-')
                removals.insert(seen[index]);
            else
                arrivals[usage] = id;
        }
        EXPECT_EQ(removals, (std::set<std::string>{"-1 command", "-2 data"}));
        ASSERT_EQ(arrivals.size(), 2u);
        EXPECT_GT(arrivals["command"], 2u);
        EXPECT_GT(arrivals["data"], 2u);
        EXPECT_EQ(library.WriteReport(1, VERSION_QUERY.data(), REPORT_LENGTH), 0) << "an old id reaches nothing";
        EXPECT_EQ(library.WriteReport(arrivals["command"], VERSION_QUERY.data(), REPORT_LENGTH), 1);
        EXPECT_EQ(library.WriteData(arrivals["data"], PACKET.data(), REPORT_LENGTH), 1);
        EXPECT_EQ(stack.DeviceAt(row.commandAfter)->Written(), (std::vector<std::vector<uint8_t>>{VERSION_QUERY}));
        EXPECT_EQ(stack.DeviceAt(row.dataAfter)->Written(),
                  (std::vector<std::vector<uint8_t>>{WithLeadingZero(PACKET)}));
        library.StopWatching();
    }
}

TEST_F(HidrawLibraryTest, ANodeThatVanishesMidWriteFailsTheWriteAndIsAnnouncedGone)
{
    stack_.PlugUnit("/dev/hidraw0", "/dev/hidraw1", u"Q7N0V00000001");
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(sink_.WaitFor(2).size(), 2u);
    stack_.VanishAtWrite("/dev/hidraw1", 3);
    for (int packet = 0; packet < 3; ++packet)
        EXPECT_EQ(Data(2), 1);
    EXPECT_EQ(Data(2), 0);
    // Without any poll (an hour away): the failed node brings the listing.
    EXPECT_EQ(sink_.WaitFor(3), (std::vector<std::string>{"+1 command", "+2 data", "-2 data"}));
    EXPECT_EQ(Data(2), 0);
    EXPECT_EQ(Report(1, VERSION_QUERY), 1) << "the command collection stays";
    const std::string failures = Failures();
    EXPECT_NE(failures.find("write to the data collection at /dev/hidraw1 failed: (19)"), std::string::npos)
        << failures;
}

TEST_F(HidrawLibraryTest, ANodeWithoutPermissionNamesTheNodeAndTheRule)
{
    stack_.PlugUnit("/dev/hidraw5", "/dev/hidraw6", u"Q7N0V00000001");
    stack_.RefuseOpen("/dev/hidraw5", EACCES);
    stack_.RefuseOpen("/dev/hidraw6", EACCES);
    EXPECT_EQ(Start(), 0);
    const std::string problem = library_.AccessProblem();
    EXPECT_NE(problem.find("/dev/hidraw"), std::string::npos) << problem;
    EXPECT_NE(problem.find("Permission denied"), std::string::npos) << problem;
    EXPECT_NE(problem.find("70-q7n0.rules"), std::string::npos) << problem;
    EXPECT_EQ(library_.ListUnits().size(), 1u) << "listing reads no node";

    // A node gone between the listing and the open is no permission problem.
    FakeHidStack stack;
    HidrawLibrary library(stack, 1h);
    stack.PlugUnit("/dev/hidraw0", "/dev/hidraw1", u"Q7N0V00000001");
    stack.RefuseOpen("/dev/hidraw0", ENOENT);
    stack.RefuseOpen("/dev/hidraw1", ENOENT);
    const DeviceFilter filter = MakeQ7N0Filter();
    library.SetFilter(&filter);
    EXPECT_EQ(library.StartWatching(0, TEST_MESSAGE), 0);
    EXPECT_EQ(library.AccessProblem(), "");
}

// A listing that fails (a sysfs read of a device that is going) is said, and
// the next one sees what changed: the watching goes on.
TEST_F(HidrawLibraryTest, AFailedListingIsSaidAndTheWatchingGoesOn)
{
    stack_.PlugUnit("/dev/hidraw0", "/dev/hidraw1", u"Q7N0V00000001");
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(sink_.WaitFor(2).size(), 2u);
    stack_.BreakListings(1);
    stack_.Unplug("/dev/hidraw1");
    library_.Wake();
    for (int wakes = 0; wakes < 50 && sink_.WaitFor(3, 100ms).size() < 3; ++wakes)
        library_.Wake(); // the broken listing is passed; a later one sees the removal
    const std::vector<std::string> seen = sink_.WaitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].substr(0, 1), "-");
    EXPECT_NE(Failures().find("HidDevice: exception at the hidraw listing: the listing broke"), std::string::npos)
        << Failures();
}

TEST_F(HidrawLibraryTest, NothingIsPostedAfterStopAndTheFilterIsForgotten)
{
    stack_.PlugUnit("/dev/hidraw0", "/dev/hidraw1", u"Q7N0V00000001");
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(sink_.WaitFor(2).size(), 2u);
    EXPECT_EQ(library_.StopWatching(), 1);
    stack_.Unplug("/dev/hidraw0");
    library_.Wake();
    EXPECT_EQ(sink_.WaitFor(3, 300ms).size(), 2u) << "no removal after the stop";
    EXPECT_EQ(Report(1, VERSION_QUERY), 0);

    // The id stays with the collection that stayed across the stop and a new start.
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(sink_.WaitFor(3).back(), "+2 data");
    EXPECT_EQ(Data(2), 1);

    library_.StopWatching();
    EXPECT_EQ(library_.StartWatching(NotificationSinkHandle(sink_), TEST_MESSAGE), 0) << "no filter: nothing watched";
}

} // namespace
