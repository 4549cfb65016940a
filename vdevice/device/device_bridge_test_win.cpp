// The device process's bridge between the model and the bus driver, on
// made-up times against a driver that records what it is asked:
//   vdevice_bridge_test <work folder>
// Prints each failed check, then "N passed, N failed".
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device_bridge.h"

namespace {

int checks = 0;
int failures = 0;

#define CHECK(condition) Check((condition), #condition, __LINE__)

bool Check(bool condition, const char *text, int line)
{
    ++checks;
    if (!condition) {
        ++failures;
        std::printf("FAILED line %d: %s\n", line, text);
    }
    return condition;
}

using std::chrono::milliseconds;

// Answers as the bus driver does: every arrival is a new generation of its
// collection. Records each call as a line, with the time the test set.
class RecordingPort final : public DriverPort {
public:
    std::vector<std::string> calls;
    SimTime now{};
    bool refuse = false;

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
    uint32_t Generation(uint32_t collection) const { return generations_[collection]; }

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
};

Q7N0V_OUTPUT_REPORT Report(uint32_t collection, uint32_t generation, std::vector<uint8_t> bytes)
{
    static uint32_t sequence = 0;
    Q7N0V_OUTPUT_REPORT report{};
    report.collection = collection;
    report.generation = generation;
    report.sequence = ++sequence;
    report.length = static_cast<uint32_t>(bytes.size());
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), Q7N0V_REPORT_BYTES), report.report);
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
void Send(DeviceBridge &bridge, const RecordingPort &port, uint32_t collection, uint32_t generation,
          std::vector<uint8_t> bytes)
{
    bridge.OnOutputReport(Report(collection, generation, std::move(bytes)), port.now, port.now);
}

bool LogHas(const std::string &log, const std::string &line)
{
    return log.find(" " + line + "\n") != std::string::npos;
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

struct Fixture {
    explicit Fixture(const std::filesystem::path &folder, const std::string &extraSettings = {})
    {
        std::filesystem::create_directories(folder);
        logPath = folder / "bridge.log";
        imagePath = folder / "image.bin";
        std::filesystem::remove(logPath);
        std::filesystem::remove(imagePath);
        const std::string text = "version = 1.4\nleave_ms = 200\ncollection_gap_ms = 50\nabsent_ms = 1500\n"
                                 "reply_ms = 5\nlog = bridge.log\nimage = image.bin\n" +
                                 extraSettings;
        settings = ParseSimSettings(text, folder);
    }
    std::filesystem::path logPath;
    std::filesystem::path imagePath;
    SettingsParse settings;
};

void VersionQueryAndUpdate(const std::filesystem::path &folder)
{
    Fixture fixture(folder / "update");
    RecordingPort port;
    SimLog log(fixture.settings.settings.logPath, std::chrono::steady_clock::now());
    DeviceBridge bridge(fixture.settings, "test.ini", port, log);
    CHECK(bridge.Start(SimTime{}));
    const uint32_t command = port.Generation(Q7N0V_COLLECTION_COMMAND);
    const uint32_t data = port.Generation(Q7N0V_COLLECTION_DATA);

    // The answer goes out as an input report once the model has it ready.
    port.now = milliseconds(10);
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, {7, 0x80, 0, 0, 0, 0, 0, 0});
    CHECK(port.calls.size() == 1);
    CHECK(bridge.NextDueTime() == SimTime(milliseconds(15)));
    RunUntil(bridge, port, milliseconds(20));
    CHECK(port.calls == (std::vector<std::string>{"0 unit 1 12cf:600b", "15 input 0701040000000000"}));

    // Reports to an appearance the device never made, or too short, change nothing.
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command + 7, {7, 0x80, 0, 0, 0, 0, 0, 0});
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, {7, 0x80, 0});
    RunUntil(bridge, port, milliseconds(50));
    CHECK(port.calls.size() == 2);

    // Enter-update: each collection leaves and comes back as the settings time it.
    port.calls.clear();
    port.now = milliseconds(100);
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, {7, 0x30, 0, 0, 0, 0, 0, 0});
    RunUntil(bridge, port, milliseconds(5000));
    CHECK(port.calls ==
          (std::vector<std::string>{"300 leave command", "350 leave data", "1850 arrive command", "1900 arrive data"}));
    const uint32_t newCommand = port.Generation(Q7N0V_COLLECTION_COMMAND);
    const uint32_t newData = port.Generation(Q7N0V_COLLECTION_DATA);
    CHECK(newCommand != command && newData != data);

    // A report still addressed to the appearance that left reaches nothing.
    port.calls.clear();
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, {7, 0x80, 0, 0, 0, 0, 0, 0});
    // Update mode without an image does not answer the version query.
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, newCommand, {7, 0x80, 0, 0, 0, 0, 0, 0});
    RunUntil(bridge, port, milliseconds(5100));
    CHECK(port.calls.empty());

    // A transfer of 300 bytes carrying version 2.5 is stored byte for byte.
    std::vector<uint8_t> image(300);
    for (std::size_t index = 0; index < image.size(); ++index)
        image[index] = static_cast<uint8_t>(index * 7 + 3);
    image[IMAGE_VERSION_OFFSET] = 2;
    image[IMAGE_VERSION_OFFSET + 1] = 5;
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, newCommand, {7, 0x32, 0x01, 0x2C, 0, 0, 0, 0});
    for (std::size_t offset = 0; offset < image.size(); offset += 8) {
        std::vector<uint8_t> packet(8, 0);
        std::copy(image.begin() + offset, image.begin() + std::min(offset + 8, image.size()), packet.begin());
        // Written a millisecond apart, handed over together: the log keeps when each was written.
        const SimTime writtenAt = port.now + milliseconds(offset / 8);
        bridge.OnOutputReport(Report(Q7N0V_COLLECTION_DATA, newData, packet), writtenAt, port.now);
    }
    const std::string stored = ReadText(fixture.imagePath);
    CHECK(std::vector<uint8_t>(stored.begin(), stored.end()) == image);
    port.now = milliseconds(5200);
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, newCommand, {7, 0x80, 0, 0, 0, 0, 0, 0});
    RunUntil(bridge, port, milliseconds(5300));
    CHECK(port.calls == (std::vector<std::string>{"5205 input 0702050000000000"}));

    bridge.Stop();
    CHECK(port.calls.back() == "5300 unit 0 0000:0000");

    const std::string text = ReadText(fixture.logPath);
    CHECK(LogHas(text, "open settings=test.ini attached=1 vendor=12cf product=600b mode=application version=1.4"));
    CHECK(LogHas(text, "unit attached=1 generations=1,1 result=1"));
    CHECK(LogHas(text, "ord5 id=1 data=0780000000000000 outcome=accepted result=1 seq=1 written=10.000"));
    CHECK(LogHas(text, "input id=1 data=0701040000000000 outcome=delivered"));
    CHECK(LogHas(text, "ord5 id=0 data=0780000000000000 outcome=unknown-id result=0 seq=2 written=20.000"));
    CHECK(LogHas(text, "ord5 id=1 data=078000 outcome=short result=0 seq=3 written=20.000"));
    CHECK(LogHas(text, "collection id=1 state=0 usage=0001 page=ff01 generation=1 result=1"));
    CHECK(LogHas(text, "device mode=update"));
    CHECK(LogHas(text, "collection id=3 state=1 usage=0001 page=ff01 generation=2 result=1"));
    CHECK(LogHas(text, "collection id=4 state=1 usage=ff00 page=ff00 generation=2 result=1"));
    CHECK(LogHas(text, "ord5 id=1 data=0780000000000000 outcome=unknown-id result=0 seq=5 written=5000.000"));
    // 38 packets: the last one, half padding, completes the image.
    std::vector<std::string> packets;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" ord4 id=4 ") != std::string::npos)
            packets.push_back(line);
    }
    CHECK(packets.size() == 38);
    CHECK(std::count_if(packets.begin(), packets.end(), [](const std::string &line) {
              return line.find(" outcome=stored ") != std::string::npos;
          }) == 1);
    CHECK(!packets.empty() && packets.back().find(" outcome=stored result=1 ") != std::string::npos);
    CHECK(!packets.empty() && packets.front().find(" written=5100.000") != std::string::npos);
    CHECK(!packets.empty() && packets.back().find(" written=5137.000") != std::string::npos);
    CHECK(LogHas(text, "store size=300 version=2.5 file=written"));
    CHECK(LogHas(text, "unit attached=0 result=1"));
}

// A device that is not plugged in is pulled out, and a wrong model plugs in as what it is.
void DeviceFaults(const std::filesystem::path &folder)
{
    {
        Fixture fixture(folder / "absent", "attached = 0\n");
        RecordingPort port;
        SimLog log(fixture.settings.settings.logPath, std::chrono::steady_clock::now());
        DeviceBridge bridge(fixture.settings, "", port, log);
        CHECK(bridge.Start(SimTime{}));
        CHECK(port.calls == (std::vector<std::string>{"0 unit 0 12cf:600b"}));
        CHECK(!bridge.NextDueTime());
    }
    {
        Fixture fixture(folder / "model", "product_id = 0x600C\n");
        RecordingPort port;
        SimLog log(fixture.settings.settings.logPath, std::chrono::steady_clock::now());
        DeviceBridge bridge(fixture.settings, "", port, log);
        CHECK(bridge.Start(SimTime{}));
        CHECK(port.calls == (std::vector<std::string>{"0 unit 1 12cf:600c"}));
    }
    {
        // The driver refuses: the device process learns it from Start.
        Fixture fixture(folder / "refused");
        RecordingPort port;
        port.refuse = true;
        SimLog log(fixture.settings.settings.logPath, std::chrono::steady_clock::now());
        DeviceBridge bridge(fixture.settings, "", port, log);
        CHECK(!bridge.Start(SimTime{}));
        CHECK(LogHas(ReadText(fixture.logPath), "unit attached=1 result=0"));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::printf("usage: vdevice_bridge_test <work folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    // CTest hands over a Unix path; Wine maps / to drive Z:.
    if (!folder.empty() && folder[0] == '/')
        folder = "Z:" + folder;
    VersionQueryAndUpdate(folder);
    DeviceFaults(folder);
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
