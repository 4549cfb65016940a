// Which units a settings file describes, and the ids the units' collections
// draw from one source.
#include <gtest/gtest.h>

#include <fstream>

#include "sim_units.h"
#include "work_files.h"

namespace {

// Each test passes a different name, so the main.ini of one does not overwrite that of another.
std::filesystem::path UnitsFolder(const char *name) { return WorkFolder("hidsim_units_test", name); }

// Creates the parent folders first, which units/second.ini needs. The stream is a temporary that
// is flushed and closed at the end of its statement, so the text can be read as soon as this
// returns.
void WriteText(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Looks for the whole message at any position, so the caller depends neither on the order of the
// errors nor on their number.
bool HasError(const SettingsParse &settings, const std::string &error)
{
    for (const std::string &reported : settings.errors) {
        if (reported == error)
            return true;
    }
    return false;
}

TEST(SimUnits, TheMainFileIsTheFirstUnitAndEachUnitLineAddsOne)
{
    const auto folder = UnitsFolder("three");
    WriteText(folder / "main.ini", "version = 1.1\n"
                                   "unit = units/second.ini\n"
                                   "unit = missing.ini\n"
                                   "unit = " +
                                       (folder / "third.ini").u8string() + "\n");
    WriteText(folder / "units/second.ini", "version = 2.2\nlog = second.log\nunit = nested.ini\n");
    WriteText(folder / "third.ini", "serial = THIRD\n");

    const auto units = LoadSimUnits(folder / "main.ini");
    // The main file, second.ini and third.ini make three. The missing file leaves no gap, so
    // third.ini is at index 2 although its line comes after the missing one.
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].source, (folder / "main.ini").u8string());
    EXPECT_EQ(units[0].settings.settings.version.minor, 1);
    // A unit's relative paths are taken from its own file's folder.
    EXPECT_EQ(units[1].source, (folder / "units/second.ini").u8string());
    EXPECT_EQ(units[1].settings.settings.version.minor, 2);
    EXPECT_EQ(units[1].settings.settings.logPath, folder / "units/second.log");
    EXPECT_EQ(units[2].settings.settings.serial, u"THIRD");

    // The unreadable file adds no unit, and says so in the main file's
    // errors; a unit cannot add units of its own.
    ASSERT_EQ(units[0].settings.errors.size(), 1u);
    EXPECT_EQ(units[0].settings.errors[0],
              "line 3: unit not added: cannot open " + (folder / "missing.ini").u8string());
    EXPECT_TRUE(HasError(units[1].settings, "line 3: a unit is added in the main settings file only"));
    EXPECT_TRUE(units[2].settings.errors.empty());
}

TEST(SimUnits, WithoutUnitLinesOrAFileThereIsOneUnit)
{
    const auto folder = UnitsFolder("one");
    WriteText(folder / "main.ini", "version = 3.4\n");
    const auto fromFile = LoadSimUnits(folder / "main.ini");
    ASSERT_EQ(fromFile.size(), 1u);
    EXPECT_EQ(fromFile[0].settings.settings.version.major, 3);
    EXPECT_TRUE(fromFile[0].settings.errors.empty());

    // An empty path means no settings file: one unit with the default settings and an empty
    // source, and no error.
    const auto defaults = LoadSimUnits({});
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_TRUE(defaults[0].source.empty());
    EXPECT_TRUE(defaults[0].settings.errors.empty());
    EXPECT_TRUE(defaults[0].settings.settings.attached);
}

TEST(SimUnits, UnitsBeyondTheLimitAreNotAdded)
{
    const auto folder = UnitsFolder("many");
    WriteText(folder / "unit.ini", "attached = 1\n");
    std::string main;
    for (std::size_t line = 0; line < SIM_MAX_UNITS + 1; ++line)
        main += "unit = unit.ini\n";
    WriteText(folder / "main.ini", main);
    const auto units = LoadSimUnits(folder / "main.ini");
    ASSERT_EQ(units.size(), SIM_MAX_UNITS);
    ASSERT_EQ(units[0].settings.errors.size(), 2u);
    const std::string limit = "unit not added: more than " + std::to_string(SIM_MAX_UNITS) + " units";
    // The line numbers here and below are written out for a limit of 16 and must be changed along
    // with SIM_MAX_UNITS.
    EXPECT_EQ(units[0].settings.errors[0], "line 16: " + limit);
    EXPECT_EQ(units[0].settings.errors[1], "line 17: " + limit);
}

TEST(SimUnits, AUnitWithoutASerialTakesTheOneOfItsPlace)
{
    // The index counts from 0 and the serial from 1, in decimal padded to eight digits: index 11
    // gives 00000012.
    EXPECT_EQ(DefaultUnitSerial(0), u"Q7N0SIM00000001");
    EXPECT_EQ(DefaultUnitSerial(11), u"Q7N0SIM00000012");

    const auto folder = UnitsFolder("serials");
    DeviceIdSource ids;
    SimUnitSource unnamed;
    SimUnitSource named;
    named.settings.settings.serial = u"NAMED";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SimUnit(unnamed, 1, start, ids).serial, u"Q7N0SIM00000002");
    EXPECT_EQ(SimUnit(named, 1, start, ids).serial, u"NAMED");
}

TEST(DeviceIds, EveryTakeIsNewAndNoneIsHeldTwice)
{
    DeviceIdSource ids;
    EXPECT_EQ(ids.Take(), 1);
    EXPECT_EQ(ids.Take(), 2);
    ids.Release(1);
    // A released id is not taken again soon: the count goes on.
    EXPECT_EQ(ids.Take(), 3);

    // Past 0xFFFF the count starts again at 1, skipping 0 and the ids still
    // held (2 and 3).
    for (uint32_t id = 4; id <= 0xFFFF; ++id)
        ids.Release(ids.Take());
    EXPECT_EQ(ids.Take(), 1);
    // The 1 taken above is kept, and 2 and 3 are still held, so 4 is the next free id.
    EXPECT_EQ(ids.Take(), 4);
    // The count already stands past 2, so the freed id comes up only after another full round.
    ids.Release(2);
    for (uint32_t id = 5; id <= 0xFFFF; ++id)
        ids.Release(ids.Take());
    // After the second wrap 1 is still held and is skipped, which makes 2 the first free id.
    EXPECT_EQ(ids.Take(), 2);
}

} // namespace
