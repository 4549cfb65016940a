/*
 * Carries one command from its arguments to its exit code. RunCli parses, installs the Ctrl+C
 * rule, then checks the firmware file and opens the report and the log, and loads the device
 * library only after that, so that a bad file is refused before any unit is touched. CliRun then
 * does the command: it chooses the units, looks at or updates a single one through UnitDriver, and
 * leaves --all and station to LineRun. Failures are told through the console and come back as
 * CLI_EXIT_ codes.
 */
#include "cli_run.h"

#include "cli_console.h"
#include "cli_exit_codes.h"
#include "cli_interrupt.h"
#include "cli_options.h"
#include "cli_output.h"
#include "computer_name.h"
#include "file_open.h"
#include "firmware_check.h"
#include "line_run.h"
#include "parent_orders.h"
#include "result_lines.h"
#include "sha256.h"
#include "unit_driver.h"
#include "unit_report.h"
#include "utf8_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::string Shown(const std::u16string &serial) { return ShownSerial(serial); }

// The serials that more than one listed Q7N0 unit gives.
std::vector<std::u16string> SharedSerials(const std::vector<HidUnitInfo> &units)
{
    // `serials` holds each serial once and `shared` those met again, also once each: A, B, A, A
    // gives A alone.
    std::vector<std::u16string> serials, shared;
    for (const HidUnitInfo &unit : units) {
        const std::u16string serial = SerialOf(unit);
        // Units without a readable serial are passed over, as two empty serials do not show that
        // two units have the same one.
        if (!IsQ7N0(unit) || serial.empty())
            continue;
        if (std::find(serials.begin(), serials.end(), serial) != serials.end()) {
            if (std::find(shared.begin(), shared.end(), serial) == shared.end())
                shared.push_back(serial);
        } else {
            serials.push_back(serial);
        }
    }
    return shared;
}

// The commands over the units, once the library is loaded.
class CliRun {
public:
    // Most arguments are kept as references, so the options, console, rule and report must outlive
    // this object; RunCli declares them before it.
    CliRun(const CliOptions &options, CliPlatform &platform, CliConsole &console, DebugSink &log,
           InterruptRule &interrupt, UnitReport &report)
        : options_(options), choice_(platform.UnitChoice()), console_(console), interrupt_(interrupt),
          report_(report), driver_(platform.Api(), platform.UnitChoice(), platform.Waits(), log, console, interrupt)
    {}

    int List();
    int Version();
    int Update(const UpdatePlan &plan);
    int Station(const UpdatePlan &plan);

private:
    // The units to work on, after waiting up to --wait for them; an exit
    // code other than success when there are none to work on.
    int ChooseUnits(bool several, std::vector<std::u16string> &serials);
    int Fail(int code, const std::string &message)
    {
        // Reports and hands the code back, so that a caller can do both in its return statement.
        console_.Error(code, message);
        return code;
    }
    // The unit's report row, event and line.
    void Report(UnitResult &result);

    const CliOptions &options_;
    const HidUnitChoiceApi &choice_;
    CliConsole &console_;
    InterruptRule &interrupt_;
    UnitReport &report_;
    UnitDriver driver_;
};

int CliRun::List()
{
    std::vector<std::u16string> serials, shared;
    // A library without listUnits cannot tell units apart; an empty serial then stands for the one
    // it presents.
    if (choice_.listUnits == nullptr) {
        serials.push_back(u""); // the one unit the library presents
    } else {
        const std::vector<HidUnitInfo> units = ListUnits(choice_);
        shared = SharedSerials(units);
        for (const HidUnitInfo &unit : units) {
            // A device of another model is mentioned to people only: it gets no event and is not
            // counted in the summary.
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
        // A unit may have been unplugged since it was listed; it is then left out of the output
        // and the count.
        if (!look.present)
            continue;
        ++shown;
        const bool isShared = std::find(shared.begin(), shared.end(), serial) != shared.end();
        console_.Event(UnitEvent(serial, look.mode, look.version, isShared));
        console_.Step(Shown(serial) + ": " + ModeName(look.mode) + " mode, version " + VersionName(look.version) +
                      (isShared ? " (another unit has the same serial: --all and station take neither)" : ""));
    }
    int code = CLI_EXIT_SUCCESS;
    // When the library can list units, an empty list is a valid answer and the exit code stays 0.
    // Without a listing, the absence of the one unit is a failure with code 3. The summary event
    // follows in both cases.
    if (shown == 0 && choice_.listUnits == nullptr)
        code = Fail(CLI_EXIT_NO_UNIT, "no unit attached");
    else if (shown == 0)
        console_.Step("no unit attached");
    console_.Event(ListSummaryEvent(shown, code));
    return code;
}

// Appends to `serials`, which must come in empty. `several` says whether more than one unit may be
// taken; when it is false, success means exactly one entry. After a failure the list may still
// hold entries, so the caller has to go by the code.
int CliRun::ChooseUnits(bool several, std::vector<std::u16string> &serials)
{
    if (choice_.listUnits == nullptr) {
        if (!options_.serial.empty() || options_.all)
            return Fail(CLI_EXIT_USAGE, "this HidDevice.dll cannot choose a unit (it has no HidListUnits and "
                                        "HidChooseUnit): --serial and --all need the library that ships with q7n0-cli");
        serials.push_back(u"");
        return CLI_EXIT_SUCCESS;
    }
    // The steady clock keeps the wait at its length when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.waitSeconds);
    std::vector<HidUnitInfo> units;
    const auto found = [&] {
        units = ListUnits(choice_);
        // A unit whose serial cannot be read yet is not one to take.
        return std::any_of(units.begin(), units.end(), [this](const HidUnitInfo &unit) {
            // With --serial only that serial ends the wait; with --all one readable serial is
            // enough; with neither, any listed device will do, even one whose serial is empty. The
            // model is not asked here, so another model ends the wait too and gets its own error
            // below.
            return options_.serial.empty() ? !SerialOf(unit).empty() || !options_.all
                                           : options_.serial == SerialOf(unit);
        });
    };
    // Looks before it checks the deadline, so the default wait of 0 still looks once. Each look
    // replaces `units`, and the code below works on the last one.
    while (!found()) {
        if (interrupt_.Interrupted())
            return Fail(CLI_EXIT_INTERRUPTED, "interrupted");
        // Only leaves the loop: the checks below decide between no unit and a device of another
        // model.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        // Also sets how long a Ctrl+C may go unnoticed during the wait: about a quarter of a
        // second, plus the time of a listing.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    bool otherModel = false;
    const std::vector<std::u16string> shared = SharedSerials(units);
    // Without --all, two units with the same serial are not caught here but by the size check at
    // the end, with the same exit code.
    if (several && !shared.empty())
        return Fail(CLI_EXIT_SEVERAL_UNITS, "two units with serial " + Shown(shared.front()) +
                                                " are attached: neither can be told apart across its restarts, so "
                                                "neither is updated; unplug one");
    for (const HidUnitInfo &unit : units) {
        if (!options_.serial.empty() && options_.serial != SerialOf(unit))
            continue;
        if (several && SerialOf(unit).empty())
            continue;
        // Asked after the serial, so that a --serial that names a device of another model ends
        // with code 6 and not with 3.
        if (IsQ7N0(unit))
            serials.push_back(SerialOf(unit));
        else
            otherModel = true;
    }
    // Another model matters only when no Q7N0 is left to work on; beside a usable unit it is
    // ignored.
    if (serials.empty() && otherModel)
        return Fail(CLI_EXIT_OTHER_MODEL, "the device attached is of another model: please plug in a Q7N0");
    if (serials.empty())
        return Fail(CLI_EXIT_NO_UNIT,
                    options_.serial.empty() ? "no unit attached" : "no unit with serial " + Shown(options_.serial));
    if (serials.size() > 1 && !several) {
        std::string list;
        for (const std::u16string &serial : serials)
            list += " " + Shown(serial);
        // Each serial was added with a space before it; substr(1) drops the first.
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
    // front() is valid because ChooseUnits was asked for a single unit and succeeded.
    const UnitLook look = driver_.Look(serials.front());
    // The unit can disappear between the choice and the look.
    if (!look.present)
        return Fail(CLI_EXIT_NO_UNIT, look.reason);
    console_.Event(UnitEvent(serials.front(), look.mode, look.version));
    // People get the bare number, such as 1.4, which a script can read as it is, or "none (update
    // mode)" when the unit gives no version.
    console_.Step(look.version ? VersionName(look.version) : std::string("none (") + ModeName(look.mode) + " mode)");
    return CLI_EXIT_SUCCESS;
}

void CliRun::Report(UnitResult &result)
{
    // The row is written first, because a failure to write it is put into the result and has to be
    // there when the event and the line are made from it.
    if (report_.IsOpen())
        report_.Write(result, result.reportError);
    console_.Event(ResultEvent(result));
    ShowUpdateResult(console_, result);
}

int CliRun::Update(const UpdatePlan &plan)
{
    std::vector<std::u16string> serials;
    int code = ChooseUnits(options_.all, serials);
    // A choice refused because of several units leaves them in the list; without this the loop
    // would update them all.
    if (code != CLI_EXIT_SUCCESS)
        serials.clear();
    RunTally tally;
    bool interrupted = code == CLI_EXIT_INTERRUPTED;
    // Both digests are lower-case hex, so comparing the text is enough.
    const bool pinnedOther = !options_.sha256.empty() && options_.sha256 != plan.sha256;
    // A wrong digest keeps even --all out of the line run, so that the loop below gives every
    // chosen unit its own file_refused result.
    if (options_.all && code == CLI_EXIT_SUCCESS && !pinnedOther) {
        LineRun line(options_, plan, choice_, console_, interrupt_, report_);
        return line.UpdateAll(serials);
    }
    // Runs over more than one unit only for --all with a wrong digest; otherwise there is one
    // serial, or none after a failed choice.
    for (const std::u16string &serial : serials) {
        UnitResult result;
        if (pinnedOther) {
            // Checked before any unit is touched: nothing is sent.
            result.serial = serial;
            result.reason = REASON_FILE_REFUSED;
            result.detail = "the firmware file's SHA-256 is " + plan.sha256 + ", not " + options_.sha256 +
                            " as --sha256 says";
            result.sha256 = plan.sha256;
            result.expected = plan.expected;
        } else if (interrupt_.SkipRemaining() || interrupt_.Interrupted()) {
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
        Report(result);
        tally.Add(result);
    }
    interrupted = interrupted || tally.interrupted;
    // A failed choice keeps its own code, such as 3 for no unit; the tally decides only when units
    // were chosen.
    if (code == CLI_EXIT_SUCCESS)
        code = tally.UpdateExit();
    // A unit that passed or failed rules this message out, because it says that nothing was sent.
    if (interrupted && tally.passed + tally.failed == 0)
        console_.Error(CLI_EXIT_INTERRUPTED, "interrupted before anything was sent");
    // Sent even when no unit was chosen, with all counts at zero, so that a reader of the JSON
    // lines still finds the end of the run.
    console_.Event(SummaryEvent(tally.passed, tally.failed, tally.skipped, code, tally.reportErrors));
    return code;
}

int CliRun::Station(const UpdatePlan &plan)
{
    // Does not go through ChooseUnits, since a station may start with no unit attached.
    LineRun line(options_, plan, choice_, console_, interrupt_, report_);
    return line.Station();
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
            // Printed directly, because the console needs the parsed options and there are none.
            std::printf("%s\n", ErrorEvent(CLI_EXIT_USAGE, parse.error).c_str());
            std::fflush(stdout);
        }
        std::fprintf(stderr, "q7n0-cli: %s\n%s", parse.error.c_str(), CLI_USAGE);
        return CLI_EXIT_USAGE;
    }
    // Refers into `parse`, which therefore has to last until the command is done.
    const CliOptions &options = *parse.options;
    // Help and the program's version are answered before the handler and the library come in, so
    // they work without a device library.
    if (options.command == CliCommand::Help) {
        std::printf("%s\n%s", CLI_USAGE, CLI_HELP);
        return CLI_EXIT_SUCCESS;
    }
    if (options.command == CliCommand::ProgramVersion) {
        std::printf("%s\n", CLI_PROGRAM_VERSION);
        return CLI_EXIT_SUCCESS;
    }
    // A supervised run hears Ctrl+C from its parent alone: the console's is
    // ignored, so that the parent decides for every unit under one rule.
    InterruptRule interrupt, ignored(false);
    // In a supervised run the console's Ctrl+C goes to `ignored`, which neither counts nor stops
    // anything. `interrupt` is still the rule that the orders, the driver and the line run ask.
    platform.CatchInterrupts(options.supervised ? ignored : interrupt);
    // Its destructor runs on every return below. Locals are destroyed in reverse order, so the
    // handler is released while both rules declared above still exist.
    struct Released { // before the rule goes
        CliPlatform &platform;
        ~Released() { platform.ReleaseInterrupts(); }
    } released{platform};
    CliConsole console(options.json, platform.StderrIsConsole());
    // Declared after the rule and the console it is given, so that it is gone before they are.
    std::unique_ptr<ParentOrders> orders;
    if (options.supervised)
        orders = std::make_unique<ParentOrders>(interrupt, console);
    const bool updates = options.command == CliCommand::Update || options.command == CliCommand::Station;
    // An update ends with its summary, also when it ends before any unit.
    const auto refuse = [&console, &options](int code, const std::string &message) {
        console.Error(code, message);
        if (options.command == CliCommand::Update)
            console.Event(SummaryEvent(0, 0, 0, code));
        else if (options.command == CliCommand::Station)
            console.Event(StationSummaryEvent(0, 0, 0, code, 0));
        return code;
    };

    UpdatePlan plan;
    // The plan points to the checked file in here, so this must live as long as the plan is used.
    FirmwareFile firmware;
    UnitReport report;
    if (updates) {
        // The default path is used as the platform gives it, while a typed one is made full first,
        // so that the comparison with the log's path does not depend on how either was typed.
        plan.firmwarePath =
            options.firmware.empty() ? platform.DefaultFirmwarePath() : platform.FullPath(options.firmware);
        // The log would append its lines to the very file that is sent.
        if (!options.logPath.empty() && SameFile(platform.FullPath(options.logPath), plan.firmwarePath))
            return refuse(CLI_EXIT_USAGE, "--log names the firmware file " + Utf16ToUtf8(plan.firmwarePath));
        firmware = ReadWholeFirmwareFile(plan.firmwarePath);
        if (firmware.checked.status != FirmwareFileStatus::Valid) {
            std::string why = FirmwareFileProblem(firmware.checked.status);
            // Only for a file that was not found is the system's own error text added.
            if (firmware.checked.status == FirmwareFileStatus::NotFound && !LastErrorText().empty())
                why += " (" + Utf16ToUtf8(LastErrorText()) + ")";
            return refuse(CLI_EXIT_FIRMWARE, "the firmware file " + Utf16ToUtf8(plan.firmwarePath) + " is refused: " + why);
        }
        plan.file = &firmware.checked;
        plan.fileBytes = firmware.bytes.size();
        // Taken over the bytes already read, not from a second reading, so a later change of the
        // file on disk does not alter the digest that is reported.
        plan.sha256 = Sha256Hex(firmware.bytes);
        plan.retries = options.retries;
        plan.expected = options.expectVersion;
        plan.reinstall = options.reinstall;
        // A station has no unit at hand to give the refusal to.
        if (options.command == CliCommand::Station && !options.sha256.empty() && options.sha256 != plan.sha256)
            return refuse(CLI_EXIT_FIRMWARE, "the firmware file " + Utf16ToUtf8(plan.firmwarePath) +
                                                 " is refused: its SHA-256 is " + plan.sha256 + ", not " +
                                                 options.sha256 + " as --sha256 says");
        std::string reportError;
        const ReportContext context{ComputerName(), FileNameOf(plan.firmwarePath), plan.sha256};
        // Opened before any unit is touched, so that a report that cannot be written stops the run
        // with code 2 instead of losing rows later.
        if (!options.reportPath.empty() && !report.Open(platform.FullPath(options.reportPath), context, reportError))
            return refuse(CLI_EXIT_USAGE, reportError);
    }

    // Made even without --log, because CliRun needs a DebugSink in any case; a file is opened only
    // when a path was given.
    CliDebugLog log([&platform](const std::u16string &line) { platform.DebuggerOutput(line); });
    if (!options.logPath.empty() && !log.Open(options.logPath))
        return refuse(CLI_EXIT_USAGE, "cannot write the log " + Utf16ToUtf8(options.logPath));

    std::string libraryError;
    // Comes after the checks of the files, and before CliRun, which takes its functions from the
    // loaded library.
    if (!platform.LoadDeviceLibrary(libraryError))
        return refuse(CLI_EXIT_LIBRARY, libraryError);
    CliRun run(options, platform, console, log, interrupt, report);
    switch (options.command) {
    case CliCommand::List: return run.List();
    case CliCommand::Version: return run.Version();
    case CliCommand::Station: return run.Station(plan);
    // Only Update is left here: Help and ProgramVersion have returned above.
    default: return run.Update(plan);
    }
}
