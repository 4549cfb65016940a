// The device process's bridge between the model and the bus driver, on
// made-up times against a driver port that records what it is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "device_bridge.h"
#include "work_files.h"

namespace {

using std::chrono::milliseconds;
using Calls = std::vector<std::string>;

// Answers as the bus driver does: every arrival is a new generation of its
// collection. Records each call as a line, with the time the test set.
class RecordingPort final : public DriverPort {
public:
    Calls calls;
    SimTime now{};
    bool refuse = false;
    bool refuseArming = false;

    std::optional<std::array<uint32_t, Q7N0V_COLLECTION_COUNT>> SetUnit(bool attached, uint16_t vendorId,
                                                                        uint16_t productId) override
    {
        Record("unit " + std::to_string(attached) + " " + Hex(vendorId) + ":" + Hex(productId));
        if (refuse)
            return std::nullopt;
        std::array<uint32_t, Q7N0V_COLLECTION_COUNT> present{};
        for (uint32_t collection = 0; collection < Q7N0V_COLLECTION_COUNT; ++collection)
            present[collection] = attached ? ++generations_[collection] : 0;
        return present;
    }
    std::optional<uint32_t> SetPresence(uint32_t collection, bool present) override
    {
        Record((present ? "arrive " : "leave ") + std::string(collection == 0 ? "command" : "data"));
        if (refuse)
            return std::nullopt;
        return present ? ++generations_[collection] : generations_[collection];
    }
    std::optional<uint32_t> SendInput(const uint8_t *report, std::size_t length) override
    {
        Record("input " + HexBytes(report, length));
        return Q7N0V_INPUT_DELIVERED;
    }
    bool ArmRefusal(uint32_t collection, uint32_t command, uint32_t skip, uint32_t count) override
    {
        Record("arm " + std::string(collection == 0 ? "command " : "data ") + std::to_string(command) + " skip " +
               std::to_string(skip) + " count " + std::to_string(count));
        return !refuseArming;
    }
    uint32_t Generation(uint32_t collection) const { return generations_[collection]; }

    // A report the host wrote, numbered as the driver numbers the unit's reports.
    Q7N0V_OUTPUT_REPORT Report(uint32_t collection, uint32_t generation, std::vector<uint8_t> bytes)
    {
        Q7N0V_OUTPUT_REPORT report{};
        report.collection = collection;
        report.generation = generation;
        report.sequence = ++sequence_;
        report.length = static_cast<uint16_t>(bytes.size());
        std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), Q7N0V_REPORT_BYTES), report.report);
        return report;
    }

private:
    static std::string Hex(uint16_t value)
    {
        char text[8];
        std::snprintf(text, sizeof text, "%04x", value);
        return text;
    }
    void Record(const std::string &call)
    {
        calls.push_back(std::to_string(std::chrono::duration_cast<milliseconds>(now).count()) + " " + call);
    }
    uint32_t generations_[Q7N0V_COLLECTION_COUNT] = {};
    uint32_t sequence_ = 0;
};

// The same report as the driver hands over one it failed for the host.
Q7N0V_OUTPUT_REPORT Refused(Q7N0V_OUTPUT_REPORT report)
{
    report.flags = Q7N0V_OUTPUT_REFUSED;
    return report;
}

std::string ReadText(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The host writes a report now, and the driver hands it over at once.
void Send(DeviceBridge &bridge, RecordingPort &port, uint32_t collection, uint32_t generation,
          std::vector<uint8_t> bytes)
{
    bridge.OnOutputReport(port.Report(collection, generation, std::move(bytes)), port.now, port.now);
}

// A whole line of the log (after its time), with the whole log when it is missing.
testing::AssertionResult LogHas(const std::string &log, const std::string &line)
{
    if (log.find(" " + line + "\n") != std::string::npos)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no line \"" << line << "\" in the log:\n" << log;
}

void ExpectLines(const std::string &log, std::initializer_list<const char *> lines)
{
    for (const char *line : lines)
        EXPECT_TRUE(LogHas(log, line));
}

// Each of `parts` somewhere in the log; the whole log when one is missing.
void ExpectParts(const std::string &log, std::initializer_list<const char *> parts)
{
    for (const char *part : parts)
        EXPECT_NE(log.find(part), std::string::npos) << "nothing like \"" << part << "\" in the log:\n" << log;
}

// Runs the bridge until nothing is due before `until`, as the device process
// does on its clock.
void RunUntil(DeviceBridge &bridge, RecordingPort &port, SimTime until)
{
    while (const auto due = bridge.NextDueTime()) {
        if (*due > until)
            break;
        port.now = *due;
        bridge.AdvanceTo(*due);
    }
    port.now = until;
    bridge.AdvanceTo(until);
}

// A work folder of the test's own, emptied, and the device's settings in it.
struct Fixture {
    explicit Fixture(const std::string &extraSettings)
    {
        const testing::TestInfo &test = *testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path folder =
            std::filesystem::path(VDEVICE_TEST_WORK) / (std::string(test.test_suite_name()) + "." + test.name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        logPath = folder / "bridge.log";
        imagePath = folder / "image.bin";
        const std::string text = "version = 1.4\nleave_ms = 200\ncollection_gap_ms = 50\nabsent_ms = 1500\n"
                                 "reply_ms = 5\nlog = bridge.log\nimage = image.bin\n" +
                                 extraSettings;
        settings = ParseSimSettings(text, folder);
    }
    std::filesystem::path logPath;
    std::filesystem::path imagePath;
    SettingsParse settings;
};

// A bridge on a fixture of its own, with a recording driver and the log.
struct Rig {
    explicit Rig(const std::string &extraSettings = {}, const std::string &source = {})
        : fixture(extraSettings), log(fixture.settings.settings.logPath, std::chrono::steady_clock::now()),
          bridge(fixture.settings, source, port, log)
    {}
    std::string Log() const { return ReadText(fixture.logPath); }

    Fixture fixture;
    RecordingPort port;
    SimLog log;
    DeviceBridge bridge;
};

TEST(DeviceBridge, VersionQueryAndUpdate)
{
    Rig rig({}, "test.ini");
    RecordingPort &port = rig.port;
    DeviceBridge &bridge = rig.bridge;
    ASSERT_TRUE(bridge.Start(SimTime{}));
    const uint32_t command = port.Generation(Q7N0V_COLLECTION_COMMAND);
    const uint32_t data = port.Generation(Q7N0V_COLLECTION_DATA);

    // The answer goes out as an input report once the model has it ready.
    port.now = milliseconds(10);
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, {7, 0x80, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(port.calls.size(), 1u);
    EXPECT_EQ(bridge.NextDueTime(), SimTime(milliseconds(15)));
    RunUntil(bridge, port, milliseconds(20));
    EXPECT_EQ(port.calls, (Calls{"0 unit 1 12cf:600b", "15 input 0701040000000000"}));

    // Reports to an appearance the device never made, or too short, change nothing.
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command + 7, {7, 0x80, 0, 0, 0, 0, 0, 0});
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, {7, 0x80, 0});
    RunUntil(bridge, port, milliseconds(50));
    EXPECT_EQ(port.calls.size(), 2u);

    // Enter-update: each collection leaves and comes back as the settings time it.
    port.calls.clear();
    port.now = milliseconds(100);
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, {7, 0x30, 0, 0, 0, 0, 0, 0});
    RunUntil(bridge, port, milliseconds(5000));
    EXPECT_EQ(port.calls, (Calls{"300 leave command", "350 leave data", "1850 arrive command", "1900 arrive data"}));
    const uint32_t newCommand = port.Generation(Q7N0V_COLLECTION_COMMAND);
    const uint32_t newData = port.Generation(Q7N0V_COLLECTION_DATA);
    EXPECT_NE(newCommand, command);
    EXPECT_NE(newData, data);

    // A report still addressed to the appearance that left reaches nothing.
    port.calls.clear();
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, {7, 0x80, 0, 0, 0, 0, 0, 0});
    // Update mode without an image does not answer the version query.
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, newCommand, {7, 0x80, 0, 0, 0, 0, 0, 0});
    RunUntil(bridge, port, milliseconds(5100));
    EXPECT_EQ(port.calls, Calls{});

    // A transfer of 300 bytes carrying version 2.5 is stored byte for byte.
    std::vector<uint8_t> image(300);
    for (std::size_t index = 0; index < image.size(); ++index)
        image[index] = static_cast<uint8_t>(index * 7 + 3);
    image[IMAGE_VERSION_OFFSET] = 2;
    image[IMAGE_VERSION_OFFSET + 1] = 5;
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, newCommand, {7, 0x32, 0x01, 0x2C, 0, 0, 0, 0});
    for (std::size_t offset = 0; offset < image.size(); offset += 8) {
        std::vector<uint8_t> packet(8, 0);
        std::copy(image.begin() + static_cast<std::ptrdiff_t>(offset),
                  image.begin() + static_cast<std::ptrdiff_t>(std::min(offset + 8, image.size())), packet.begin());
        // Written a millisecond apart, handed over together: the log keeps when each was written.
        const SimTime writtenAt = port.now + milliseconds(offset / 8);
        bridge.OnOutputReport(port.Report(Q7N0V_COLLECTION_DATA, newData, packet), writtenAt, port.now);
    }
    EXPECT_EQ(ReadBytes(rig.fixture.imagePath), image);
    port.now = milliseconds(5200);
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, newCommand, {7, 0x80, 0, 0, 0, 0, 0, 0});
    RunUntil(bridge, port, milliseconds(5300));
    EXPECT_EQ(port.calls, (Calls{"5205 input 0702050000000000"}));

    bridge.Stop();
    ASSERT_FALSE(port.calls.empty());
    EXPECT_EQ(port.calls.back(), "5300 unit 0 0000:0000");

    const std::string text = rig.Log();
    ExpectLines(text, {
                          "open settings=test.ini attached=1 vendor=12cf product=600b mode=application version=1.4",
                          "unit attached=1 generations=1,1 result=1",
                          "ord5 id=1 data=0780000000000000 outcome=accepted result=1 seq=1 written=10.000",
                          "input id=1 data=0701040000000000 outcome=delivered",
                          "ord5 id=0 data=0780000000000000 outcome=unknown-id result=0 seq=2 written=20.000",
                          "ord5 id=1 data=078000 outcome=short result=0 seq=3 written=20.000",
                          "collection id=1 state=0 usage=0001 page=ff01 generation=1 result=1",
                          "device mode=update",
                          "collection id=3 state=1 usage=0001 page=ff01 generation=2 result=1",
                          "collection id=4 state=1 usage=ff00 page=ff00 generation=2 result=1",
                          "ord5 id=1 data=0780000000000000 outcome=unknown-id result=0 seq=5 written=5000.000",
                          "store size=300 version=2.5 file=written",
                          "unit attached=0 result=1",
                      });
    // 38 packets: the last one, half padding, completes the image.
    std::vector<std::string> packets;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" ord4 id=4 ") != std::string::npos)
            packets.push_back(line);
    }
    ASSERT_EQ(packets.size(), 38u) << text;
    EXPECT_EQ(std::count_if(packets.begin(), packets.end(),
                            [](const std::string &line) { return line.find(" outcome=stored ") != std::string::npos; }),
              1);
    EXPECT_NE(packets.back().find(" outcome=stored result=1 "), std::string::npos) << packets.back();
    EXPECT_NE(packets.front().find(" written=5100.000"), std::string::npos) << packets.front();
    EXPECT_NE(packets.back().find(" written=5137.000"), std::string::npos) << packets.back();
}

// A late answer goes out as an input report when it is due, and only once.
TEST(DeviceBridge, ALateAnswerGoesOutWhenDue)
{
    Rig rig("late_answer_ms = 1000\n");
    RecordingPort &port = rig.port;
    ASSERT_TRUE(rig.bridge.Start(SimTime{}));
    port.calls.clear();
    port.now = milliseconds(10);
    Send(rig.bridge, port, Q7N0V_COLLECTION_COMMAND, port.Generation(Q7N0V_COLLECTION_COMMAND),
         {7, 0x80, 0, 0, 0, 0, 0, 0});
    RunUntil(rig.bridge, port, milliseconds(3000));
    EXPECT_EQ(port.calls, (Calls{"1010 input 0701040000000000"}));
    EXPECT_TRUE(LogHas(rig.Log(), "input id=1 data=0701040000000000 outcome=delivered"));
}

// A device that is not plugged in is pulled out, and a wrong model plugs in
// as what it is.
TEST(DeviceBridge, PlugsTheUnitInAsTheSettingsSay)
{
    struct Case {
        const char *label;
        const char *settings;
        Calls calls;
        bool due; // something planned after the start
    };
    const Case cases[] = {
        {"absent", "attached = 0\n", {"0 unit 0 12cf:600b"}, false},
        {"wrong model", "product_id = 0x600C\n", {"0 unit 1 12cf:600c"}, false},
        {"plugged in later", "plug = 1000-\n", {"0 unit 0 12cf:600b"}, true},
        {"absent whatever plug says", "attached = 0\nplug = 0-\n", {"0 unit 0 12cf:600b"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig(c.settings);
        EXPECT_TRUE(rig.bridge.Start(SimTime{}));
        EXPECT_EQ(rig.port.calls, c.calls);
        EXPECT_EQ(rig.bridge.NextDueTime().has_value(), c.due);
    }
}

// The device process does not run when the driver refuses its unit, nor
// without the refusals its settings ask for; the log says which.
TEST(DeviceBridge, DoesNotStartWhenTheDriverRefuses)
{
    {
        Rig rig;
        rig.port.refuse = true;
        EXPECT_FALSE(rig.bridge.Start(SimTime{}));
        EXPECT_TRUE(LogHas(rig.Log(), "unit attached=1 result=0"));
    }
    {
        Rig rig("refuse_enter_update = 3\n");
        rig.port.refuseArming = true;
        EXPECT_FALSE(rig.bridge.Start(SimTime{}));
        EXPECT_TRUE(LogHas(rig.Log(), "arm-refusal collection=command command=30 skip=0 count=3 result=0"));
    }
}

// The settings' refused writes: the driver is armed for the enter-update
// command at the start, for the header in update mode and for the packets
// once the model takes the first header; a report the driver refused is
// logged as the simulated library logs it and never reaches the model, which
// applies no refusal of its own.
TEST(DeviceBridge, RefusedWrites)
{
    Rig rig("refuse_enter_update = 1\nrefuse_header = 1\nrefuse_packets = 1, 3\n");
    RecordingPort &port = rig.port;
    DeviceBridge &bridge = rig.bridge;
    ASSERT_TRUE(bridge.Start(SimTime{}));
    EXPECT_EQ(port.calls, (Calls{"0 unit 1 12cf:600b", "0 arm command 48 skip 0 count 1"}));

    // The refused enter-update leaves the device where it is; the next one is taken.
    port.calls.clear();
    port.now = milliseconds(10);
    bridge.OnOutputReport(Refused(port.Report(Q7N0V_COLLECTION_COMMAND, 1, {7, 0x30, 0, 0, 0, 0, 0, 0})), port.now,
                          port.now);
    RunUntil(bridge, port, milliseconds(3000));
    EXPECT_EQ(port.calls, Calls{});
    // The header refusal is armed once the device is in update mode.
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, 1, {7, 0x30, 0, 0, 0, 0, 0, 0});
    RunUntil(bridge, port, milliseconds(6000));
    EXPECT_EQ(port.calls, (Calls{"3200 leave command", "3250 leave data", "3250 arm command 50 skip 0 count 1",
                                 "4750 arrive command", "4800 arrive data"}));
    const uint32_t command = port.Generation(Q7N0V_COLLECTION_COMMAND);
    const uint32_t data = port.Generation(Q7N0V_COLLECTION_DATA);

    // A refused header arms nothing; the first header taken arms the packets.
    port.calls.clear();
    const std::vector<uint8_t> header = {7, 0x32, 0x00, 0x20, 0, 0, 0, 0}; // 32 bytes: 4 packets
    bridge.OnOutputReport(Refused(port.Report(Q7N0V_COLLECTION_COMMAND, command, header)), port.now, port.now);
    EXPECT_EQ(port.calls, Calls{});
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, header);
    EXPECT_EQ(port.calls, (Calls{"6000 arm data 256 skip 1 count 1", "6000 arm data 256 skip 3 count 1"}));

    // Packets 1 and 3 come refused; the model, which never saw them, still
    // waits for its 4 packets and stores only once they are there.
    for (uint8_t packet = 0; packet < 4; ++packet) {
        const Q7N0V_OUTPUT_REPORT report = port.Report(Q7N0V_COLLECTION_DATA, data, std::vector<uint8_t>(8, packet));
        bridge.OnOutputReport(packet % 2 == 1 ? Refused(report) : report, port.now, port.now);
    }
    EXPECT_FALSE(std::filesystem::exists(rig.fixture.imagePath));
    for (uint8_t packet = 4; packet < 6; ++packet)
        Send(bridge, port, Q7N0V_COLLECTION_DATA, data, std::vector<uint8_t>(8, packet));
    std::vector<uint8_t> expected;
    for (const int packet : {0, 2, 4, 5})
        expected.insert(expected.end(), 8, static_cast<uint8_t>(packet));
    EXPECT_EQ(ReadBytes(rig.fixture.imagePath), expected);

    // A later header arms nothing more.
    port.calls.clear();
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, header);
    EXPECT_EQ(port.calls, Calls{});

    const std::string text = rig.Log();
    ExpectLines(text, {
                          "arm-refusal collection=command command=30 skip=0 count=1 result=1",
                          "arm-refusal collection=command command=32 skip=0 count=1 result=1",
                          "arm-refusal collection=data command=any skip=3 count=1 result=1",
                      });
    // The lines' times and the driver's stamps vary: what comes before them is checked.
    ExpectParts(text, {
                          "ord5 id=1 data=0730000000000000 outcome=refused result=0 ",
                          "ord5 id=3 data=0732002000000000 outcome=refused result=0 ",
                          "ord4 id=4 data=0101010101010101 outcome=refused result=0 ",
                          "ord4 id=4 data=0303030303030303 outcome=refused result=0 ",
                          "ord4 id=4 data=0202020202020202 outcome=accepted result=1 ",
                      });
}

// The model's plug schedule pulls the unit out of the bus and plugs it in
// again; the driver forgets armed refusals with the unit, so a replug arms
// only the enter-update refusals not used yet, and a device process started
// again on the same state file arms none that were used before.
TEST(DeviceBridge, PlugScheduleReArmsOnlyWhatIsLeft)
{
    const std::string settings = "refuse_enter_update = 2\nplug = 0-1000, 2000-3000, 4000-\nstate = bridge.state\n";
    const std::vector<uint8_t> enterUpdate = {7, 0x30, 0, 0, 0, 0, 0, 0};
    Rig rig(settings);
    RecordingPort &port = rig.port;
    DeviceBridge &bridge = rig.bridge;
    ASSERT_TRUE(bridge.Start(SimTime{}));
    port.now = milliseconds(10);
    bridge.OnOutputReport(Refused(port.Report(Q7N0V_COLLECTION_COMMAND, 1, enterUpdate)), port.now, port.now);
    RunUntil(bridge, port, milliseconds(2500));
    EXPECT_EQ(port.calls, (Calls{"0 unit 1 12cf:600b", "0 arm command 48 skip 0 count 2", "1000 unit 0 12cf:600b",
                                 "2000 unit 1 12cf:600b", "2000 arm command 48 skip 0 count 1"}));
    // The new appearance has the model's new ids.
    port.calls.clear();
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, port.Generation(Q7N0V_COLLECTION_COMMAND),
         {7, 0x80, 0, 0, 0, 0, 0, 0});
    RunUntil(bridge, port, milliseconds(2600));
    EXPECT_EQ(port.calls, (Calls{"2505 input 0701040000000000"}));
    ExpectParts(rig.Log(), {"ord5 id=3 data=0780000000000000 outcome=accepted result=1 "});

    port.calls.clear();
    bridge.OnOutputReport(
        Refused(port.Report(Q7N0V_COLLECTION_COMMAND, port.Generation(Q7N0V_COLLECTION_COMMAND), enterUpdate)),
        port.now, port.now);
    RunUntil(bridge, port, milliseconds(4500));
    EXPECT_EQ(port.calls, (Calls{"3000 unit 0 12cf:600b", "4000 unit 1 12cf:600b"}));
    EXPECT_EQ(bridge.NextDueTime(), std::nullopt);

    // The device process started again reads the state file with its settings.
    SettingsParse restarted = rig.fixture.settings;
    RestoreDeviceState(restarted);
    RecordingPort againPort;
    DeviceBridge again(restarted, {}, againPort, rig.log);
    ASSERT_TRUE(again.Start(SimTime{}));
    EXPECT_EQ(againPort.calls, (Calls{"0 unit 1 12cf:600b"})) << "both refusals were used before";
}

} // namespace
