// The simulated library with several units: which it lists, which one the
// ordinals present, and that everything sent reaches that unit alone.
#include <gtest/gtest.h>

#include "runtime_test_support.h"

namespace {

// A unit with fast timings, its files in a folder of its own.
SimUnitSource FastUnit(const std::filesystem::path &folder, FirmwareVersion version, const std::u16string &serial = {})
{
    std::filesystem::create_directories(folder);
    SimUnitSource unit{FastSettings(folder), "test"};
    unit.settings.settings.version = version;
    unit.settings.settings.serial = serial;
    return unit;
}

std::vector<std::pair<std::u16string, uint16_t>> Listed(SimRuntime &runtime)
{
    std::vector<std::pair<std::u16string, uint16_t>> listed;
    for (const HidUnitInfo &unit : runtime.ListUnits()) {
        EXPECT_EQ(unit.vendorId, Q7N0_VENDOR_ID);
        listed.emplace_back(unit.serial, unit.productId);
    }
    return listed;
}

// The ids of the collections that arrived in these notifications.
std::vector<uint32_t> ArrivedIds(const std::vector<Posted> &posted, std::size_t from)
{
    std::vector<uint32_t> ids;
    for (std::size_t index = from; index < posted.size(); ++index) {
        if (posted[index].copy.state == 1)
            ids.push_back(posted[index].copy.dwDeviceID);
    }
    return ids;
}

// Waits (up to 5 s) until the file holds `text`.
bool WaitForText(const std::filesystem::path &path, const std::string &text)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ReadText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void SendImage(SimRuntime &runtime, uint32_t commandId, uint32_t dataId, const std::vector<uint8_t> &image)
{
    const uint8_t header[8] = {
        7, 0x32, static_cast<uint8_t>(image.size() >> 8), static_cast<uint8_t>(image.size()), 0, 0, 0, 0};
    EXPECT_EQ(runtime.WriteReport(commandId, header, 8), 1);
    for (std::size_t offset = 0; offset < image.size(); offset += 8) {
        uint8_t packet[8] = {};
        std::copy_n(image.begin() + offset, std::min<std::size_t>(8, image.size() - offset), packet);
        EXPECT_EQ(runtime.WriteData(dataId, packet, 8), 1);
    }
}

constexpr uint8_t ENTER_UPDATE[8] = {7, 0x30, 0, 0, 0, 0, 0, 0};

class SimUnitsTest : public ::testing::Test {
protected:
    RecordingPoster poster;
};

TEST_F(SimUnitsTest, ListsTheAttachedUnitsOfTheVendorInTheSettingsOrder)
{
    const auto folder = WorkFolder("units_list");
    std::vector<SimUnitSource> units = {FastUnit(folder / "1", {1, 4}), FastUnit(folder / "2", {2, 7}, u"UNIT-B"),
                                        FastUnit(folder / "3", {1, 0}), FastUnit(folder / "4", {1, 0}),
                                        FastUnit(folder / "5", {1, 0}), FastUnit(folder / "6", {1, 0}, u"SLOW")};
    units[2].settings.settings.productId = 0x600C; // another model of the vendor: listed as such
    units[3].settings.settings.vendorId = 0x046D;  // another vendor's device: not a unit
    units[4].settings.settings.attached = false;
    units[5].settings.settings.leaveDelay = 0ms;
    units[5].settings.settings.absentTime = 400ms;
    SimRuntime runtime(units, poster);
    const std::vector<std::pair<std::u16string, uint16_t>> all = {{u"Q7N0SIM00000001", Q7N0_PRODUCT_ID},
                                                                  {u"UNIT-B", Q7N0_PRODUCT_ID},
                                                                  {u"Q7N0SIM00000003", 0x600C},
                                                                  {u"SLOW", Q7N0_PRODUCT_ID}};
    EXPECT_EQ(Listed(runtime), all);
    EXPECT_EQ(Listed(runtime), all) << "the order is stable";

    // A unit that is re-enumerating has no collection present and is not
    // listed until it is back.
    ASSERT_TRUE(runtime.ChooseUnit(u"SLOW"));
    ASSERT_EQ(OpenLikeTheUpdater(runtime, nullptr), 1);
    const auto arrivals = poster.WaitFor(2);
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(runtime.WriteReport(arrivals[0].copy.dwDeviceID, ENTER_UPDATE, 8), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Listed(runtime), (std::vector<std::pair<std::u16string, uint16_t>>(all.begin(), all.end() - 1)));
    EXPECT_EQ(poster.WaitFor(6).size(), 6u);
    EXPECT_EQ(Listed(runtime), all);
    // The listing is logged by the unit the process serves, the one it chose;
    // the units it never served have no log at all.
    EXPECT_NE(ReadText(folder / "6" / "sim.log").find(" list units=4\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "1" / "sim.log"));
}

TEST_F(SimUnitsTest, OnlyTheChosenUnitHearsTheOrdinalsAcrossItsReenumeration)
{
    const auto folder = WorkFolder("units_choice");
    SimRuntime runtime({FastUnit(folder / "1", {1, 4}), FastUnit(folder / "2", {2, 7}, u"UNIT-B")}, poster);

    // Without a choice the first unit is presented, with the ids it had first.
    ASSERT_EQ(OpenLikeTheUpdater(runtime, nullptr), 1);
    EXPECT_EQ(ArrivedIds(poster.WaitFor(2), 0), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(QueryVersion(runtime, 1), (std::array<uint8_t, 8>{7, 1, 4, 0, 0, 0, 0, 0}));

    // A choice waits for the next ordinal 2.
    EXPECT_TRUE(runtime.ChooseUnit(u"UNIT-B"));
    EXPECT_EQ(QueryVersion(runtime, 1), (std::array<uint8_t, 8>{7, 1, 4, 0, 0, 0, 0, 0}));
    ASSERT_EQ(OpenLikeTheUpdater(runtime, nullptr), 1);
    EXPECT_EQ(ArrivedIds(poster.WaitFor(4), 2), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(QueryVersion(runtime, 3), (std::array<uint8_t, 8>{7, 2, 7, 0, 0, 0, 0, 0}));
    // The first unit's ids reach nothing now.
    EXPECT_EQ(runtime.WriteReport(1, ENTER_UPDATE, 8), 0);

    // The chosen unit re-enumerates: it is followed to its new ids, which no
    // unit had before, and the image reaches it alone.
    EXPECT_EQ(runtime.WriteReport(3, ENTER_UPDATE, 8), 1);
    const auto posted = poster.WaitFor(8);
    ASSERT_EQ(posted.size(), 8u);
    EXPECT_EQ(ArrivedIds(posted, 4), (std::vector<uint32_t>{5, 6}));
    std::vector<uint8_t> image(0x108, 0x5A);
    image[0x100] = 3;
    image[0x101] = 1;
    SendImage(runtime, 5, 6, image);
    EXPECT_EQ(QueryVersion(runtime, 5), (std::array<uint8_t, 8>{7, 3, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadText(folder / "2" / "image.bin"), std::string(image.begin(), image.end()));
    EXPECT_FALSE(std::filesystem::exists(folder / "1" / "image.bin"));

    const std::string first = ReadText(folder / "1" / "sim.log");
    const std::string second = ReadText(folder / "2" / "sim.log");
    EXPECT_NE(second.find(" unit number=2 serial=UNIT-B\n"), std::string::npos);
    EXPECT_NE(second.find(" ord5 id=1 data=0730000000000000 outcome=unknown-id result=0\n"), std::string::npos);
    EXPECT_NE(second.find(" device mode=update\n"), std::string::npos);
    EXPECT_NE(second.find(" store size=264 version=3.1 file=written\n"), std::string::npos);
    EXPECT_EQ(first.find(" ord4 "), std::string::npos);
    EXPECT_EQ(first.find(" device mode="), std::string::npos);
    EXPECT_EQ(first.find(" store "), std::string::npos);
    EXPECT_NE(first.find(" choose serial=UNIT-B result=1\n"), std::string::npos);

    // No choice again: the first unit, as it was.
    EXPECT_TRUE(runtime.ChooseUnit(u""));
    ASSERT_EQ(OpenLikeTheUpdater(runtime, nullptr), 1);
    EXPECT_EQ(ArrivedIds(poster.WaitFor(10), 8), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(QueryVersion(runtime, 1), (std::array<uint8_t, 8>{7, 1, 4, 0, 0, 0, 0, 0}));
}

TEST_F(SimUnitsTest, AUnitNotChosenLivesOnUnseen)
{
    const auto folder = WorkFolder("units_unseen");
    std::vector<SimUnitSource> units = {FastUnit(folder / "1", {1, 4}), FastUnit(folder / "2", {2, 7}, u"UNIT-B")};
    units[0].settings.settings.absentTime = 200ms;
    SimRuntime runtime(units, poster);
    ASSERT_EQ(OpenLikeTheUpdater(runtime, nullptr), 1);
    ASSERT_EQ(poster.WaitFor(2).size(), 2u);

    // The first unit leaves for update mode while the second is chosen.
    EXPECT_EQ(runtime.WriteReport(1, ENTER_UPDATE, 8), 1);
    EXPECT_TRUE(runtime.ChooseUnit(u"UNIT-B"));
    ASSERT_EQ(OpenLikeTheUpdater(runtime, nullptr), 1);
    EXPECT_TRUE(WaitForText(folder / "1" / "sim.log", " device mode=update\n"));
    // Its return is logged nowhere as a notification, and the window hears
    // only the chosen unit's arrivals.
    std::this_thread::sleep_for(300ms);
    const auto posted = poster.WaitFor(4);
    EXPECT_EQ(ArrivedIds(posted, 2), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(posted.size(), 4u);
    EXPECT_EQ(ReadText(folder / "1" / "sim.log").find(" notify id=5 "), std::string::npos);
    EXPECT_EQ(Listed(runtime).size(), 2u);

    // Chosen again, it is presented with the ids it came back with.
    EXPECT_TRUE(runtime.ChooseUnit(u"Q7N0SIM00000001"));
    ASSERT_EQ(OpenLikeTheUpdater(runtime, nullptr), 1);
    EXPECT_EQ(ArrivedIds(poster.WaitFor(6), 4), (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(QueryVersion(runtime, 5), (std::array<uint8_t, 8>{7, 0x80, 0, 0, 0, 0, 0, 0})) << "nothing stored yet";
}

TEST_F(SimUnitsTest, AChoiceNoUnitAnswersPresentsNothing)
{
    const auto folder = WorkFolder("units_absent");
    SimRuntime runtime({FastUnit(folder / "1", {1, 4}), FastUnit(folder / "2", {2, 7})}, poster);
    EXPECT_TRUE(runtime.ChooseUnit(u"NO SUCH"));
    EXPECT_EQ(OpenLikeTheUpdater(runtime, nullptr), 0);
    uint8_t query[8] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    for (uint32_t id : {1u, 3u}) {
        EXPECT_EQ(runtime.WriteReport(id, query, 8), 0);
        EXPECT_EQ(runtime.ReadReport(id, query, 8), 0);
    }
    EXPECT_EQ(Listed(runtime).size(), 2u);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(poster.Count(), 0u);
    // A process that serves no unit writes no unit's files.
    EXPECT_FALSE(std::filesystem::exists(folder / "1" / "sim.log"));
    EXPECT_FALSE(std::filesystem::exists(folder / "2" / "sim.log"));

    // Having served the first unit, it logs the choice there, and nothing
    // more once the choice names no unit.
    EXPECT_TRUE(runtime.ChooseUnit(u""));
    EXPECT_EQ(OpenLikeTheUpdater(runtime, nullptr), 1);
    EXPECT_TRUE(runtime.ChooseUnit(u"NO SUCH"));
    EXPECT_EQ(OpenLikeTheUpdater(runtime, nullptr), 0);
    EXPECT_EQ(runtime.WriteReport(1, query, 8), 0);
    const std::string log = ReadText(folder / "1" / "sim.log");
    EXPECT_NE(log.find(" choose serial=NO\\x20SUCH result=1\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(" result=0\n"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(folder / "2" / "sim.log"));
}

// Two processes that load one settings file and serve one unit each write
// only their own unit's files; a third that takes a unit later finds it as
// the state file says, and appends to its log.
TEST_F(SimUnitsTest, ProcessesServingOneUnitEachKeepToTheirOwnFiles)
{
    const auto folder = WorkFolder("units_processes");
    std::vector<SimUnitSource> units = {FastUnit(folder / "1", {1, 4}), FastUnit(folder / "2", {2, 7}, u"UNIT-B")};
    for (SimUnitSource &unit : units)
        unit.settings.settings.statePath = unit.settings.settings.logPath.parent_path() / "state.bin";
    const std::vector<std::pair<std::u16string, uint8_t>> served = {{u"Q7N0SIM00000001", 5}, {u"UNIT-B", 6}};
    {
        RecordingPoster posters[2];
        SimRuntime first(units, posters[0]), second(units, posters[1]);
        SimRuntime *processes[2] = {&first, &second};
        for (std::size_t index = 0; index < 2; ++index) {
            SimRuntime &process = *processes[index];
            ASSERT_TRUE(process.ChooseUnit(served[index].first));
            ASSERT_EQ(OpenLikeTheUpdater(process, nullptr), 1);
            const auto arrived = ArrivedIds(posters[index].WaitFor(2), 0);
            ASSERT_EQ(arrived.size(), 2u);
            EXPECT_EQ(process.WriteReport(arrived[0], ENTER_UPDATE, 8), 1);
        }
        for (std::size_t index = 0; index < 2; ++index) {
            const auto arrived = ArrivedIds(posters[index].WaitFor(6), 2);
            ASSERT_EQ(arrived.size(), 2u);
            std::vector<uint8_t> image(0x108, static_cast<uint8_t>(index));
            image[0x100] = 3;
            image[0x101] = served[index].second;
            SendImage(*processes[index], arrived[0], arrived[1], image);
        }
        EXPECT_EQ(Listed(first).size(), 2u) << "a process lists the units it does not serve";
    }
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        const std::string log = ReadText(folder / std::to_string(index + 1) / "sim.log");
        // One process's lines: one opening, its own unit's conversation, and
        // the listing only where the process that listed served.
        EXPECT_EQ(log.find(" open "), log.rfind(" open ")) << log;
        EXPECT_NE(log.find(" store size=264 version=3." + std::to_string(served[index].second)), std::string::npos)
            << log;
        EXPECT_EQ(log.find(" list units=2\n") != std::string::npos, index == 0) << log;
    }

    // A third process takes the second unit: in update mode with the image
    // the second process stored.
    RecordingPoster poster3;
    SimRuntime third(units, poster3);
    ASSERT_TRUE(third.ChooseUnit(u"UNIT-B"));
    ASSERT_EQ(OpenLikeTheUpdater(third, nullptr), 1);
    const auto arrived = ArrivedIds(poster3.WaitFor(2), 0);
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_EQ(QueryVersion(third, arrived[0]), (std::array<uint8_t, 8>{7, 3, 6, 0, 0, 0, 0, 0}));
    const std::string log = ReadText(folder / "2" / "sim.log");
    EXPECT_NE(log.find(" store size=264 version=3.6"), std::string::npos) << "the log was truncated: " << log;
    EXPECT_NE(log.find(" open "), log.rfind(" open ")) << "the third process's lines are not appended: " << log;
    EXPECT_NE(log.rfind(" ord6 id=" + std::to_string(arrived[0]) + " data=0703060000000000 result=1"), std::string::npos)
        << log;
}

} // namespace
