#include "cli_run.h"

#include "cli_console.h"
#include "cli_exit_codes.h"
#include "cli_interrupt.h"
#include "cli_options.h"
#include "cli_output.h"
#include "file_open.h"
#include "firmware_check.h"
#include "sha256.h"
#include "unit_driver.h"
#include "utf8_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

bool IsQ7N0(const HidUnitInfo &unit) { return unit.vendorId == Q7N0_VENDOR_ID && unit.productId == Q7N0_PRODUCT_ID; }

std::string Shown(const std::u16string &serial) { return serial.empty() ? "unit" : PrintableText(serial); }

// The commands over the units, once the library is loaded.
class CliRun {
public:
    CliRun(const CliOptions &options, CliPlatform &platform, CliConsole &console, DebugSink &log,
           InterruptRule &interrupt)
        : options_(options), choice_(platform.UnitChoice()), console_(console), interrupt_(interrupt),
          driver_(platform.Api(), platform.UnitChoice(), platform.Waits(), log, console, interrupt)
    {}

    int List();
    int Version();
    int Update(const UpdatePlan &plan);

private:
    // The units to work on, after waiting up to --wait for them; an exit
    // code other than success when there are none to work on.
    int ChooseUnits(bool several, std::vector<std::u16string> &serials);
    int Fail(int code, const std::string &message)
    {
        console_.Error(code, message);
        return code;
    }
    void Report(const UnitResult &result);

    const CliOptions &options_;
    const HidUnitChoiceApi &choice_;
    CliConsole &console_;
    InterruptRule &interrupt_;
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
                serials.push_back(SerialOf(unit));
            else
                console_.Step(Shown(SerialOf(unit)) + ": another model (product " + std::to_string(unit.productId) +
                              ")");
        }
    }
    int shown = 0;
    for (const std::u16string &serial : serials) {
        const UnitLook look = driver_.Look(serial);
        if (!look.present)
            continue;
        ++shown;
        console_.Event(UnitEvent(serial, look.mode, look.version));
        console_.Step(Shown(serial) + ": " + ModeName(look.mode) + " mode, version " + VersionName(look.version));
    }
    int code = CLI_EXIT_SUCCESS;
    if (shown == 0 && choice_.listUnits == nullptr)
        code = Fail(CLI_EXIT_NO_UNIT, "no unit attached");
    else if (shown == 0)
        console_.Step("no unit attached");
    console_.Event(ListSummaryEvent(shown, code));
    return code;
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
        return std::any_of(units.begin(), units.end(), [this](const HidUnitInfo &unit) {
            return options_.serial.empty() || options_.serial == SerialOf(unit);
        });
    };
    while (!found()) {
        if (interrupt_.Interrupted())
            return Fail(CLI_EXIT_INTERRUPTED, "interrupted");
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    bool otherModel = false;
    for (const HidUnitInfo &unit : units) {
        if (!options_.serial.empty() && options_.serial != SerialOf(unit))
            continue;
        if (IsQ7N0(unit))
            serials.push_back(SerialOf(unit));
        else
            otherModel = true;
    }
    if (serials.empty() && otherModel)
        return Fail(CLI_EXIT_OTHER_MODEL, "the device attached is of another model: please plug in a Q7N0");
    if (serials.empty())
        return Fail(CLI_EXIT_NO_UNIT,
                    options_.serial.empty() ? "no unit attached" : "no unit with serial " + Shown(options_.serial));
    if (serials.size() > 1 && !several) {
        std::string list;
        for (const std::u16string &serial : serials)
            list += " " + Shown(serial);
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
    console_.Step(look.version ? VersionName(look.version) : std::string("none (") + ModeName(look.mode) + " mode)");
    return CLI_EXIT_SUCCESS;
}

void CliRun::Report(const UnitResult &result)
{
    console_.Event(ResultEvent(result));
    const std::string name = Shown(result.serial);
    const auto seconds = std::to_string(static_cast<int>(result.seconds + 0.5));
    if (result.ok && result.skipped)
        console_.Step(name + ": " + result.detail + ", skipped");
    else if (result.ok)
        console_.Step(name + ": updated " + VersionName(result.before) + " -> " + VersionName(result.after) + " in " +
                      seconds + " s, " + std::to_string(result.restarts) + " restarts");
    else if (result.skipped)
        console_.Step(name + ": skipped (" + result.detail + ")");
    else
        console_.Error(CLI_EXIT_UPDATE_FAILED, name + ": update failed: " + result.detail);
}

int CliRun::Update(const UpdatePlan &plan)
{
    std::vector<std::u16string> serials;
    int code = ChooseUnits(options_.all, serials);
    if (code != CLI_EXIT_SUCCESS)
        serials.clear();
    int updated = 0, failed = 0, skipped = 0;
    bool fileRefusedOnly = true;
    bool interrupted = code == CLI_EXIT_INTERRUPTED;
    for (const std::u16string &serial : serials) {
        UnitResult result;
        if (interrupt_.SkipRemaining() || interrupt_.Interrupted()) {
            // Units not yet begun are named, so that nobody takes them for done.
            result.serial = serial;
            result.skipped = true;
            result.reason = REASON_INTERRUPTED;
            result.detail = "interrupted before its turn";
            result.sha256 = plan.sha256;
            result.expected = plan.expected;
        } else {
            result = driver_.Update(serial, plan);
        }
        if (result.reason == REASON_INTERRUPTED && result.skipped)
            interrupted = true;
        Report(result);
        if (result.skipped)
            ++skipped;
        else if (result.ok)
            ++updated;
        else {
            ++failed;
            fileRefusedOnly = fileRefusedOnly && result.reason == REASON_FILE_REFUSED;
        }
    }
    if (code == CLI_EXIT_SUCCESS) {
        // A failure outweighs a later Ctrl+C: the unit that failed must not
        // pass for one that was merely not reached.
        code = failed > 0       ? (fileRefusedOnly ? CLI_EXIT_FIRMWARE : CLI_EXIT_UPDATE_FAILED)
               : interrupted    ? CLI_EXIT_INTERRUPTED
                                : CLI_EXIT_SUCCESS;
    }
    if (interrupted && updated + failed == 0)
        console_.Error(CLI_EXIT_INTERRUPTED, "interrupted before anything was sent");
    console_.Event(SummaryEvent(updated, failed, skipped, code));
    return code;
}

bool Contains(const std::vector<std::u16string> &arguments, const std::u16string &word)
{
    return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
}

} // namespace

int RunCli(const std::vector<std::u16string> &arguments, CliPlatform &platform)
{
    const CliParse parse = ParseCommandLine(arguments);
    if (!parse.options) {
        // A script that asked for JSON reads why from stdout too.
        if (Contains(arguments, u"--json")) {
            std::printf("%s\n", ErrorEvent(CLI_EXIT_USAGE, parse.error).c_str());
            std::fflush(stdout);
        }
        std::fprintf(stderr, "q7n0-cli: %s\n%s", parse.error.c_str(), CLI_USAGE);
        return CLI_EXIT_USAGE;
    }
    const CliOptions &options = *parse.options;
    if (options.command == CliCommand::Help) {
        std::printf("%s\n%s", CLI_USAGE, CLI_HELP);
        return CLI_EXIT_SUCCESS;
    }
    if (options.command == CliCommand::ProgramVersion) {
        std::printf("%s\n", CLI_PROGRAM_VERSION);
        return CLI_EXIT_SUCCESS;
    }
    InterruptRule interrupt;
    platform.CatchInterrupts(interrupt);
    struct Released { // before the rule goes
        CliPlatform &platform;
        ~Released() { platform.ReleaseInterrupts(); }
    } released{platform};
    CliConsole console(options.json, platform.StderrIsConsole());
    // An update ends with its summary, also when it ends before any unit.
    const auto refuse = [&console, &options](int code, const std::string &message) {
        console.Error(code, message);
        if (options.command == CliCommand::Update)
            console.Event(SummaryEvent(0, 0, 0, code));
        return code;
    };

    UpdatePlan plan;
    FirmwareFile firmware;
    if (options.command == CliCommand::Update) {
        plan.firmwarePath =
            options.firmware.empty() ? platform.DefaultFirmwarePath() : platform.FullPath(options.firmware);
        // The log would append its lines to the very file that is sent.
        if (!options.logPath.empty() && SameFile(platform.FullPath(options.logPath), plan.firmwarePath))
            return refuse(CLI_EXIT_USAGE, "--log names the firmware file " + Utf16ToUtf8(plan.firmwarePath));
        firmware = ReadWholeFirmwareFile(plan.firmwarePath);
        if (firmware.checked.status != FirmwareFileStatus::Valid) {
            std::string why = FirmwareFileProblem(firmware.checked.status);
            if (firmware.checked.status == FirmwareFileStatus::NotFound && !LastErrorText().empty())
                why += " (" + Utf16ToUtf8(LastErrorText()) + ")";
            return refuse(CLI_EXIT_FIRMWARE, "the firmware file " + Utf16ToUtf8(plan.firmwarePath) + " is refused: " + why);
        }
        plan.file = &firmware.checked;
        plan.fileBytes = firmware.bytes.size();
        plan.sha256 = Sha256Hex(firmware.bytes);
        plan.retries = options.retries;
        plan.expected = options.expectVersion;
        plan.reinstall = options.reinstall;
    }

    CliDebugLog log([&platform](const std::u16string &line) { platform.DebuggerOutput(line); });
    if (!options.logPath.empty() && !log.Open(options.logPath))
        return refuse(CLI_EXIT_USAGE, "cannot write the log " + Utf16ToUtf8(options.logPath));

    std::string libraryError;
    if (!platform.LoadDeviceLibrary(libraryError))
        return refuse(CLI_EXIT_LIBRARY, libraryError);
    CliRun run(options, platform, console, log, interrupt);
    switch (options.command) {
    case CliCommand::List: return run.List();
    case CliCommand::Version: return run.Version();
    default: return run.Update(plan);
    }
}
