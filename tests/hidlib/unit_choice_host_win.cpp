// The hardware HidDevice.dll's two named exports against two units of the
// virtual Q7N0, each run by a device process of its own (unit_choice_test.sh
// starts them): "HidListUnits" lists both serials; after "HidChooseUnit" the
// ordinals reach only the chosen unit, also after it re-enumerated, and the
// device logs show that the other unit got nothing.
//   unit_choice_host <HidDevice.dll> <serial 0> <log of unit 0> <serial 1> <log of unit 1>
// The serials as the device's settings spell them (`\x1b` for ESC, ...).
// Unit 0 answers version 1.2, unit 1 version 3.4. Prints each failed check and
// exits non-zero when any failed.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "hid_device_loader_win.h"
#include "hid_unit_choice.h"
#include "notification_window_win.h"
#include "sim_settings.h"
#include "system_library_win.h"
#include "utf8_text.h"
#include "wide_text_win.h"
#include "wine_check.h"

namespace {

struct Unit {
    std::u16string serial;
    std::wstring logPath;
};

struct Host {
    const HidDeviceApi &api;
    HidListUnitsFn listUnits;
    HidChooseUnitFn chooseUnit;
    NotificationWindow window;
    uint32_t commandId = 0;
    uint32_t dataId = 0;
};


void HIDDEVICE_CALL IgnoreInput(uintptr_t, const uint8_t *, uintptr_t) {}

// The next arrival or removal of a collection of this usage from `from` on;
// its id, or 0.
uint32_t IdOf(const NotificationWindow &window, std::size_t from, uint32_t state, uint16_t usage)
{
    const auto &received = window.Received();
    for (std::size_t index = from; index < received.size(); ++index) {
        if (received[index].copy.state == state && received[index].copy.usage == usage)
            return received[index].copy.dwDeviceID;
    }
    return 0;
}

// Ordinals 3, 7, 8 and 2, as the updater opens the link; waits for both
// collections to be announced when ordinal 2 took a unit.
int32_t Open(Host &host)
{
    const DeviceFilter filter = MakeQ7N0Filter();
    host.api.stopWatching(0);
    host.api.setFilter(&filter, 0);
    host.api.setInputCallback(IgnoreInput, 0);
    const std::size_t from = host.window.Received().size();
    const int32_t started =
        host.api.startWatching(reinterpret_cast<uintptr_t>(host.window.Handle()), MSG_DEVICE_MONITOR, 0);
    if (started != 0 && host.window.PumpUntilCount(from + 2, 5000)) {
        host.commandId = IdOf(host.window, from, 1, COMMAND_USAGE);
        host.dataId = IdOf(host.window, from, 1, DATA_USAGE);
    }
    return started;
}

void WriteCommand(const Host &host, uint8_t command)
{
    const uint8_t report[REPORT_LENGTH] = {7, command, 0, 0, 0, 0, 0, 0};
    CHECK_EQ(host.api.writeReport(host.commandId, report, REPORT_LENGTH, 0), 1);
}

// The version query through ordinals 5 and 6: "%d%d" of reply bytes 1 and 2.
std::string QueryVersion(const Host &host)
{
    uint8_t buffer[REPORT_LENGTH] = {7, 0x80, 0, 0, 0, 0, 0, 0};
    host.api.writeReport(host.commandId, buffer, REPORT_LENGTH, 0);
    host.api.readReport(host.commandId, buffer, REPORT_LENGTH, 0);
    return buffer[1] == 0x80 ? std::string() : std::to_string(buffer[1]) + std::to_string(buffer[2]);
}

std::vector<HidUnitInfo> ListAttached(const Host &host)
{
    std::vector<HidUnitInfo> units(host.listUnits(nullptr, 0));
    units.resize(host.listUnits(units.data(), static_cast<uint32_t>(units.size())));
    return units;
}

bool ListsBothUnitsInOrder(const Host &host, const Unit &first, const Unit &second)
{
    const std::vector<HidUnitInfo> units = ListAttached(host);
    for (const HidUnitInfo &unit : units)
        std::printf("  listed: %04x:%04x %s\n", unit.vendorId, unit.productId, SerialText(unit.serial).c_str());
    REQUIRE(units.size() == 2);
    // Listed whole, the longest a USB string descriptor holds included.
    CHECK(units[0].serial == first.serial);
    CHECK(units[1].serial == second.serial);
    for (const HidUnitInfo &unit : units) {
        CHECK_EQ(unit.vendorId, Q7N0_VENDOR_ID);
        CHECK_EQ(unit.productId, Q7N0_PRODUCT_ID);
        CHECK_EQ(unit.reserved, 0);
    }
    // Less room than units: the first record only, the count of all.
    HidUnitInfo room[2] = {};
    room[1].vendorId = 0xBEEF;
    CHECK_EQ(host.listUnits(room, 1), 2);
    CHECK(room[0].serial == first.serial);
    CHECK_EQ(room[1].vendorId, 0xBEEF);
    return true;
}

// The chosen unit 1 answers; it re-enumerates into update mode and comes back
// as new device nodes, which the library presents again; meanwhile the
// listing has unit 0 alone and nothing of unit 0 is presented.
bool FollowsTheChosenUnitAcrossItsReEnumeration(Host &host, const Unit &stays, const Unit &chosen)
{
    CHECK_EQ(host.chooseUnit(chosen.serial.c_str()), 1);
    REQUIRE(Open(host) == 1);
    REQUIRE(host.commandId != 0 && host.dataId != 0);
    CHECK(QueryVersion(host) == "34");

    const uint32_t oldCommand = host.commandId;
    const std::size_t from = host.window.Received().size();
    WriteCommand(host, 0x30); // into update mode: the unit re-enumerates
    REQUIRE(host.window.PumpUntil(
        [&] { return IdOf(host.window, from, 0, COMMAND_USAGE) != 0 && IdOf(host.window, from, 0, DATA_USAGE) != 0; },
        5000));
    const std::vector<HidUnitInfo> whileAway = ListAttached(host);
    CHECK_EQ(whileAway.size(), 1);
    CHECK(!whileAway.empty() && whileAway[0].serial == stays.serial);

    REQUIRE(host.window.PumpUntil(
        [&] { return IdOf(host.window, from, 1, COMMAND_USAGE) != 0 && IdOf(host.window, from, 1, DATA_USAGE) != 0; },
        10000));
    host.window.Pump(500); // anything of the other unit would come now
    CHECK_EQ(host.window.Received().size(), from + 4);
    host.commandId = IdOf(host.window, from, 1, COMMAND_USAGE);
    CHECK(host.commandId != oldCommand);
    // In update mode with nothing stored the device does not answer; the
    // query reaches it all the same (its log has it).
    CHECK(QueryVersion(host).empty());
    return true;
}

bool AnotherChoiceTakesEffectAtTheNextOrdinal2(Host &host, const Unit &unit0)
{
    CHECK_EQ(host.chooseUnit(unit0.serial.c_str()), 1);
    REQUIRE(Open(host) == 1);
    REQUIRE(host.commandId != 0);
    CHECK(QueryVersion(host) == "12");
    return true;
}

bool ChoicesThatCannotBeMet(Host &host)
{
    char16_t tooLong[UNIT_SERIAL_CHARS];
    std::fill(std::begin(tooLong), std::end(tooLong), u'9');
    CHECK_EQ(host.chooseUnit(tooLong), 0);

    CHECK_EQ(host.chooseUnit(u"NO-SUCH-UNIT"), 1);
    CHECK_EQ(Open(host), 0); // nothing of that serial is attached

    // No choice: one unit is presented, as without the call.
    CHECK_EQ(host.chooseUnit(nullptr), 1);
    const std::size_t from = host.window.Received().size();
    CHECK_EQ(Open(host), 1);
    host.window.Pump(500);
    CHECK_EQ(host.window.Received().size(), from + 2);
    host.api.stopWatching(0);
    return true;
}

std::vector<std::string> CommandsInLog(const std::wstring &path)
{
    std::ifstream file(path.c_str());
    std::vector<std::string> commands;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string time, event, id, data;
        fields >> time >> event >> id >> data;
        // data=07CC...: report id 7, then the command byte.
        if (event == "ord5" && data.size() >= 9)
            commands.push_back(data.substr(7, 2));
    }
    return commands;
}

std::string Joined(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : " ") + item;
    return text;
}

// Unit 0 got one version query, after it was chosen; unit 1 the query, the
// enter-update command and the query after its re-enumeration. The device
// processes log a report a moment after it was written.
void EachUnitGotOnlyItsOwnReports(const Unit &unit0, const Unit &unit1)
{
    const std::string expected0 = "80", expected1 = "80 30 80";
    const ULONGLONG deadline = GetTickCount64() + 3000;
    while ((Joined(CommandsInLog(unit0.logPath)) != expected0 || Joined(CommandsInLog(unit1.logPath)) != expected1) &&
           GetTickCount64() < deadline)
        Sleep(50);
    const std::string got0 = Joined(CommandsInLog(unit0.logPath)), got1 = Joined(CommandsInLog(unit1.logPath));
    std::printf("  unit 0 got commands [%s], unit 1 [%s]\n", got0.c_str(), got1.c_str());
    CHECK(got0 == expected0);
    CHECK(got1 == expected1);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: unit_choice_host <HidDevice.dll> <serial 0> <log 0> <serial 1> <log 1>\n");
        return 2;
    }
    const std::wstring dllPath = argv[1];
    const auto serial0 = ParseSerialText(Utf16ToUtf8(FromWide(argv[2])));
    const auto serial1 = ParseSerialText(Utf16ToUtf8(FromWide(argv[4])));
    if (!serial0 || !serial1) {
        std::fprintf(stderr, "unit_choice_host: a serial that the device's settings would not take\n");
        return 2;
    }
    const Unit unit0{*serial0, argv[3]}, unit1{*serial1, argv[5]};
    HidDeviceLibrary library;
    if (!library.Load(dllPath.substr(0, dllPath.find_last_of(L"\\/") + 1))) {
        std::printf("%ls\n", library.Error().c_str());
        return 1;
    }
    const HMODULE module = GetModuleHandleW(HID_DEVICE_LIBRARY_NAME);
    Host host{library.Api(),
              EntryOf<HidListUnitsFn>(module, EXPORT_LIST_UNITS),
              EntryOf<HidChooseUnitFn>(module, EXPORT_CHOOSE_UNIT),
              {}};
    if (CHECK(host.listUnits != nullptr && host.chooseUnit != nullptr)) {
        ListsBothUnitsInOrder(host, unit0, unit1) && FollowsTheChosenUnitAcrossItsReEnumeration(host, unit0, unit1) &&
            AnotherChoiceTakesEffectAtTheNextOrdinal2(host, unit0) && ChoicesThatCannotBeMet(host);
        host.api.stopWatching(0);
        EachUnitGotOnlyItsOwnReports(unit0, unit1);
    }
    return CheckResult("unit_choice_host");
}
