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
    report.length = static_cast<uint16_t>(bytes.size());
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

// A bridge on a fixture of its own, with a recording driver and the log.
struct Rig {
    explicit Rig(const std::filesystem::path &folder, const std::string &extraSettings = {})
        : fixture(folder, extraSettings), log(fixture.settings.settings.logPath, std::chrono::steady_clock::now()),
          bridge(fixture.settings, "", port, log)
    {}
    Fixture fixture;
    RecordingPort port;
    SimLog log;
    DeviceBridge bridge;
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

// A device that is not plugged in is pulled out, a wrong model plugs in as
// what it is, and a device process does not run when the driver refuses it.
void DeviceFaults(const std::filesystem::path &folder)
{
    {
        Rig rig(folder / "absent", "attached = 0\n");
        CHECK(rig.bridge.Start(SimTime{}));
        CHECK(rig.port.calls == (std::vector<std::string>{"0 unit 0 12cf:600b"}));
        CHECK(!rig.bridge.NextDueTime());
    }
    {
        Rig rig(folder / "model", "product_id = 0x600C\n");
        CHECK(rig.bridge.Start(SimTime{}));
        CHECK(rig.port.calls == (std::vector<std::string>{"0 unit 1 12cf:600c"}));
    }
    {
        // The driver refuses: the device process learns it from Start.
        Rig rig(folder / "refused");
        rig.port.refuse = true;
        CHECK(!rig.bridge.Start(SimTime{}));
        CHECK(LogHas(ReadText(rig.fixture.logPath), "unit attached=1 result=0"));
    }
    {
        // Nor does it run without the refusals its settings ask for.
        Rig rig(folder / "arming_refused", "refuse_enter_update = 3\n");
        rig.port.refuseArming = true;
        CHECK(!rig.bridge.Start(SimTime{}));
        CHECK(LogHas(ReadText(rig.fixture.logPath),
                     "arm-refusal collection=command command=30 skip=0 count=3 result=0"));
    }
}

// The settings' refused writes: the driver is armed for the enter-update
// command at the start, for the header in update mode and for the packets
// once the model takes the first header; a report
// the driver refused is logged as the simulated library logs it and never
// reaches the model, which applies no refusal of its own.
void RefusedWrites(const std::filesystem::path &folder)
{
    Rig rig(folder / "refusals", "refuse_enter_update = 1\nrefuse_header = 1\nrefuse_packets = 1, 3\n");
    RecordingPort &port = rig.port;
    DeviceBridge &bridge = rig.bridge;
    CHECK(bridge.Start(SimTime{}));
    CHECK(port.calls == (std::vector<std::string>{"0 unit 1 12cf:600b", "0 arm command 48 skip 0 count 1"}));
    const auto refused = [](Q7N0V_OUTPUT_REPORT report) {
        report.flags = Q7N0V_OUTPUT_REFUSED;
        return report;
    };

    // The refused enter-update leaves the device where it is; the next one is taken.
    port.calls.clear();
    port.now = milliseconds(10);
    bridge.OnOutputReport(refused(Report(Q7N0V_COLLECTION_COMMAND, 1, {7, 0x30, 0, 0, 0, 0, 0, 0})), port.now,
                          port.now);
    RunUntil(bridge, port, milliseconds(3000));
    CHECK(port.calls.empty());
    // The header refusal is armed once the device is in update mode.
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, 1, {7, 0x30, 0, 0, 0, 0, 0, 0});
    RunUntil(bridge, port, milliseconds(6000));
    CHECK(port.calls == (std::vector<std::string>{"3200 leave command", "3250 leave data",
                                                  "3250 arm command 50 skip 0 count 1", "4750 arrive command",
                                                  "4800 arrive data"}));
    const uint32_t command = port.Generation(Q7N0V_COLLECTION_COMMAND);
    const uint32_t data = port.Generation(Q7N0V_COLLECTION_DATA);

    // A refused header arms nothing; the first header taken arms the packets.
    port.calls.clear();
    const std::vector<uint8_t> header = {7, 0x32, 0x00, 0x20, 0, 0, 0, 0}; // 32 bytes: 4 packets
    bridge.OnOutputReport(refused(Report(Q7N0V_COLLECTION_COMMAND, command, header)), port.now, port.now);
    CHECK(port.calls.empty());
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, header);
    CHECK(port.calls == (std::vector<std::string>{"6000 arm data 256 skip 1 count 1", "6000 arm data 256 skip 3 count 1"}));

    // Packets 1 and 3 come refused; the model, which never saw them, still
    // waits for its 4 packets and stores only once they are there.
    for (uint8_t packet = 0; packet < 4; ++packet) {
        const Q7N0V_OUTPUT_REPORT report = Report(Q7N0V_COLLECTION_DATA, data, std::vector<uint8_t>(8, packet));
        bridge.OnOutputReport(packet % 2 == 1 ? refused(report) : report, port.now, port.now);
    }
    CHECK(!std::filesystem::exists(rig.fixture.imagePath));
    for (uint8_t packet = 4; packet < 6; ++packet)
        Send(bridge, port, Q7N0V_COLLECTION_DATA, data, std::vector<uint8_t>(8, packet));
    std::vector<uint8_t> expected;
    for (const int packet : {0, 2, 4, 5})
        expected.insert(expected.end(), 8, static_cast<uint8_t>(packet));
    const std::string stored = ReadText(rig.fixture.imagePath);
    CHECK(std::vector<uint8_t>(stored.begin(), stored.end()) == expected);

    // A later header arms nothing more.
    port.calls.clear();
    Send(bridge, port, Q7N0V_COLLECTION_COMMAND, command, header);
    CHECK(port.calls.empty());

    const std::string text = ReadText(rig.fixture.logPath);
    CHECK(LogHas(text, "arm-refusal collection=command command=30 skip=0 count=1 result=1"));
    CHECK(LogHas(text, "arm-refusal collection=command command=32 skip=0 count=1 result=1"));
    CHECK(LogHas(text, "arm-refusal collection=data command=any skip=3 count=1 result=1"));
    CHECK(text.find("ord5 id=1 data=0730000000000000 outcome=refused result=0 ") != std::string::npos);
    CHECK(text.find("ord5 id=3 data=0732002000000000 outcome=refused result=0 ") != std::string::npos);
    CHECK(text.find("ord4 id=4 data=0101010101010101 outcome=refused result=0 ") != std::string::npos);
    CHECK(text.find("ord4 id=4 data=0303030303030303 outcome=refused result=0 ") != std::string::npos);
    CHECK(text.find("ord4 id=4 data=0202020202020202 outcome=accepted result=1 ") != std::string::npos);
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
    RefusedWrites(folder);
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
