// q7n0-cli.exe: the command-line updater. It loads HidDevice.dll from its own
// folder as the window does, reads the firmware with the same reader and
// check, and drives each unit through the same update engine, hosted in a
// message-only window. See CLI_HELP for the commands and exit codes.
#include "cli_exit_codes.h"
#include "cli_options.h"
#include "firmware_check.h"
#include "hid_device_loader_win.h"
#include "module_file_name_win.h"
#include "precise_waiter_win.h"
#include "system_library_win.h"
#include "unit_driver_win.h"
#include "utf8_text.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace {

constexpr const char *PROGRAM_VERSION = "q7n0-cli 1.0";

std::u16string Wide16(const std::wstring &text) { return std::u16string(text.begin(), text.end()); }

bool IsQ7N0(const HidUnitInfo &unit) { return unit.vendorId == Q7N0_VENDOR_ID && unit.productId == Q7N0_PRODUCT_ID; }

std::u16string FullPath(const std::u16string &path)
{
    const std::wstring wide(path.begin(), path.end());
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    return full.empty() ? path : Wide16(full);
}

// The program's run: options, the library, the console and the units.
class CliRun {
public:
    CliRun(const CliOptions &options, const HidDeviceApi &api, const HidUnitChoiceApi &choice, CliConsole &console,
           CliDebugLog &log)
        : options_(options), choice_(choice), console_(console), driver_(api, choice, waiter_, log, console)
    {}

    int List();
    int Version();
    int Update(const std::u16string &firmwarePath, size_t packets);

private:
    // The units to work on, after waiting up to --wait for them; an exit
    // code other than success when there are none to work on.
    int ChooseUnits(bool several, std::vector<std::u16string> &serials);
    int Fail(int code, const std::string &message)
    {
        console_.Error(code, message);
        return code;
    }

    const CliOptions &options_;
    const HidUnitChoiceApi &choice_;
    CliConsole &console_;
    PreciseWaiter waiter_;
    UnitDriver driver_;
};

int CliRun::List()
{
    std::vector<std::u16string> serials;
    if (choice_.listUnits == nullptr) {
        serials.push_back(u""); // the one unit the library presents
    } else {
        for (const HidUnitInfo &unit : ListUnits(choice_)) {
            if (IsQ7N0(unit))
                serials.emplace_back(unit.serial);
            else
                console_.Step(Utf16ToUtf8(unit.serial) + ": another model (product " + std::to_string(unit.productId) + ")");
        }
    }
    int shown = 0;
    for (const std::u16string &serial : serials) {
        const UnitLook look = driver_.Look(serial);
        if (!look.present)
            continue;
        ++shown;
        console_.Event(UnitEvent(serial, look.mode, look.version));
        console_.Step((serial.empty() ? std::string("unit") : Utf16ToUtf8(serial)) + ": " + ModeName(look.mode) +
                      " mode, version " + (look.version ? Utf16ToUtf8(*look.version) : "none"));
    }
    if (shown == 0 && choice_.listUnits == nullptr)
        return Fail(CLI_EXIT_NO_UNIT, "no unit attached");
    if (shown == 0)
        console_.Step("no unit attached");
    return CLI_EXIT_SUCCESS;
}

int CliRun::ChooseUnits(bool several, std::vector<std::u16string> &serials)
{
    if (choice_.listUnits == nullptr) {
        if (!options_.serial.empty() || options_.all)
            return Fail(CLI_EXIT_USAGE, "this HidDevice.dll cannot choose a unit (it has no HidListUnits and "
                                        "HidChooseUnit): --serial and --all need the library that ships with q7n0-cli");
        serials.push_back(u"");
        return CLI_EXIT_SUCCESS;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.waitSeconds);
    std::vector<HidUnitInfo> units;
    const auto found = [&] {
        units = ListUnits(choice_);
        for (const HidUnitInfo &unit : units) {
            if (options_.serial.empty() || options_.serial == unit.serial)
                return true;
        }
        return false;
    };
    while (!found()) {
        if (InterruptRule::Interrupted())
            return Fail(CLI_EXIT_INTERRUPTED, "interrupted");
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    bool otherModel = false;
    for (const HidUnitInfo &unit : units) {
        if (!options_.serial.empty() && options_.serial != unit.serial)
            continue;
        if (IsQ7N0(unit))
            serials.emplace_back(unit.serial);
        else
            otherModel = true;
    }
    if (serials.empty() && otherModel)
        return Fail(CLI_EXIT_OTHER_MODEL, "the device attached is of another model: please plug in a Q7N0");
    if (serials.empty())
        return Fail(CLI_EXIT_NO_UNIT, options_.serial.empty() ? "no unit attached"
                                                              : "no unit with serial " + Utf16ToUtf8(options_.serial));
    if (serials.size() > 1 && !several) {
        std::string list;
        for (const std::u16string &serial : serials)
            list += " " + Utf16ToUtf8(serial);
        return Fail(CLI_EXIT_SEVERAL_UNITS, "several units are attached (" + list.substr(1) +
                                                "): choose one with --serial, or all with --all");
    }
    return CLI_EXIT_SUCCESS;
}

int CliRun::Version()
{
    std::vector<std::u16string> serials;
    if (const int code = ChooseUnits(false, serials); code != CLI_EXIT_SUCCESS)
        return code;
    const UnitLook look = driver_.Look(serials.front());
    if (!look.present)
        return Fail(CLI_EXIT_NO_UNIT, look.reason);
    console_.Event(UnitEvent(serials.front(), look.mode, look.version));
    console_.Step(look.version ? Utf16ToUtf8(*look.version) : std::string("none (") + ModeName(look.mode) + " mode)");
    return CLI_EXIT_SUCCESS;
}

int CliRun::Update(const std::u16string &firmwarePath, size_t packets)
{
    std::vector<std::u16string> serials;
    int code = ChooseUnits(options_.all, serials);
    int updated = 0;
    int failed = 0;
    bool interrupted = code == CLI_EXIT_INTERRUPTED;
    for (const std::u16string &serial : code == CLI_EXIT_SUCCESS ? serials : std::vector<std::u16string>{}) {
        if (InterruptRule::SkipRemaining() || InterruptRule::Interrupted()) {
            interrupted = true;
            break;
        }
        const UnitUpdate result = driver_.Update(serial, firmwarePath, packets, options_.retries);
        if (result.interrupted) {
            interrupted = true;
            break;
        }
        const std::string name = serial.empty() ? "unit" : Utf16ToUtf8(serial);
        console_.Event(ResultEvent(serial, result.ok, result.before, result.after, result.restarts, result.seconds));
        if (result.ok) {
            ++updated;
            console_.Step(name + ": updated to " + (result.after ? Utf16ToUtf8(*result.after) : "?") + " in " +
                          std::to_string(static_cast<int>(result.seconds + 0.5)) + " s, " +
                          std::to_string(result.restarts) + " restarts");
        } else {
            ++failed;
            console_.Error(CLI_EXIT_UPDATE_FAILED, name + ": update failed: " + result.reason);
        }
    }
    if (code == CLI_EXIT_SUCCESS)
        code = interrupted ? CLI_EXIT_INTERRUPTED : failed > 0 ? CLI_EXIT_UPDATE_FAILED : CLI_EXIT_SUCCESS;
    if (interrupted && updated + failed == 0)
        console_.Error(CLI_EXIT_INTERRUPTED, "interrupted before anything was sent");
    console_.Event(SummaryEvent(updated, failed, code));
    return code;
}

int RunProgram(const std::vector<std::u16string> &arguments)
{
    const CliParse parse = ParseCommandLine(arguments);
    if (!parse.options) {
        std::fprintf(stderr, "q7n0-cli: %s\n%s", parse.error.c_str(), CLI_USAGE);
        return CLI_EXIT_USAGE;
    }
    const CliOptions &options = *parse.options;
    if (options.command == CliCommand::Help) {
        std::printf("%s\n%s", CLI_USAGE, CLI_HELP);
        return CLI_EXIT_SUCCESS;
    }
    if (options.command == CliCommand::ProgramVersion) {
        std::printf("%s\n", PROGRAM_VERSION);
        return CLI_EXIT_SUCCESS;
    }
    CliConsole console(options.json);
    // An update ends with its summary, also when it ends before any unit.
    const auto refuse = [&console, &options](int code, const std::string &message) {
        console.Error(code, message);
        if (options.command == CliCommand::Update)
            console.Event(SummaryEvent(0, 0, code));
        return code;
    };
    CliDebugLog log;
    if (!options.logPath.empty() && !log.Open(options.logPath))
        return refuse(CLI_EXIT_USAGE, "cannot write the log " + Utf16ToUtf8(options.logPath));

    const std::wstring folder = ExecutableFolder();
    std::u16string firmwarePath;
    size_t packets = 0;
    if (options.command == CliCommand::Update) {
        firmwarePath = options.firmware.empty() ? Wide16(folder) + FIRMWARE_FILE_NAME : FullPath(options.firmware);
        const CheckedFirmwareImage file = ReadFirmwareFile(firmwarePath);
        if (file.status != FirmwareFileStatus::Valid)
            return refuse(CLI_EXIT_FIRMWARE,
                          Utf16ToUtf8(firmwarePath) + ": " +
                              Utf16ToUtf8(std::u16string(BuiltInText(FirmwareFileStatusKey(file.status)))));
        packets = PacketCount(file.image.size);
    }

    HidDeviceLibrary library;
    if (!library.Load(folder))
        return refuse(CLI_EXIT_LIBRARY, Utf16ToUtf8(Wide16(library.Error())));
    CliRun run(options, library.Api(), library.UnitChoice(), console, log);
    switch (options.command) {
    case CliCommand::List: return run.List();
    case CliCommand::Version: return run.Version();
    default: return run.Update(firmwarePath, packets);
    }
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    RestrictDllSearchPath();
    InterruptRule::Install();
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(Wide16(argv[i]));
    return RunProgram(arguments);
}
