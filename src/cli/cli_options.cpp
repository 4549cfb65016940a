/*
 * Turns the arguments into a CliOptions or a one-sentence refusal, in one pass from left to right.
 * Two tables drive the pass: one gives each spelling its Option, the other says which options a
 * command takes; a switch then converts the value that follows. Rules between options are checked
 * after the pass, so the order in which they were typed does not matter. Nothing is printed here
 * and no file or unit is touched: the caller shows the refusal together with CLI_USAGE.
 */
#include "cli_options.h"

#include "utf8_text.h"

#include <algorithm>
#include <map>

// Ends with a newline because RunCli prints it after a refusal without adding one. --supervised is
// absent here and in CLI_HELP, since q7n0-cli gives it to the runs it starts itself.
const char *const CLI_USAGE =
    "usage: q7n0-cli list [--json]\n"
    "       q7n0-cli version [--serial S] [--json]\n"
    "       q7n0-cli update [--firmware FILE] [--serial S | --all] [--expect-version V [--reinstall]]\n"
    "                       [--wait SECONDS] [--retries N] [--jobs N] [--sha256 HEX] [--report FILE]\n"
    "                       [--json] [--log FILE]\n"
    "       q7n0-cli station [--firmware FILE] [--expect-version V] [--sha256 HEX] [--jobs N]\n"
    "                        [--report FILE] [--count N] [--json] [--log FILE]\n"
    "       q7n0-cli --help | --version\n";

// Limits and defaults stand here as plain text, so a change to CLI_MOST_JOBS or to a default in
// CliOptions (3 retries, 1 job, a wait of 0) has to be repeated here by hand.
const char *const CLI_HELP =
    "q7n0-cli: updates the firmware of Q7N0 units, from scripts, support desks and production lines.\n"
    "\n"
    "Commands:\n"
    "  list                 every attached unit: serial, mode (application or update) and version\n"
    "  version              the version of one unit\n"
    "  update               sends the firmware to one unit, or to every unit one after another; a unit\n"
    "                       passes once it is back from its restart in its application and answers its\n"
    "                       version (within 60 s), so that a command run next finds it ready\n"
    "  station              waits for units and updates each one that appears, once: a unit that\n"
    "                       passed is not updated again while the station runs, one that failed\n"
    "                       only after it was unplugged and plugged in again\n"
    "\n"
    "Options:\n"
    "  --firmware FILE      the Intel HEX file (default: VexlorQ7N0.hex beside the program)\n"
    "  --serial S           the unit with this serial\n"
    "  --all                every attached unit (update), each through a q7n0-cli process of its own; a\n"
    "                       unit that is restarting at its turn is waited for up to 60 s\n"
    "  --jobs N             with --all and station: up to N units (1 to 16) at once (default 1)\n"
    "  --sha256 HEX         refuse a firmware file whose SHA-256 is not HEX (64 hexadecimal digits)\n"
    "  --report FILE        append a row per unit to FILE as its verdict is known: CSV when the name\n"
    "                       ends in .csv, else JSON lines\n"
    "  --count N            station: end after N verdicts (passed or failed; default: run until Ctrl+C)\n"
    "  --expect-version V   the version (MAJOR.MINOR, e.g. 1.5) the unit must answer after the update;\n"
    "                       a unit that answers it already is skipped\n"
    "  --reinstall          with --expect-version: update a unit that answers it already too\n"
    "  --wait SECONDS       wait up to SECONDS for a unit to appear (default 0)\n"
    "  --retries N          restarts after a transfer that was not confirmed (default 3)\n"
    "  --json               one JSON object per line on stdout, each with an \"event\" field\n"
    "  --log FILE           append the program's debug lines, with time stamps, to FILE\n"
    "  --help, --version    this text; the program's version\n"
    "\n"
    "Exit codes:\n"
    "  0    success (with --all: every unit; station: no unit failed)\n"
    "  1    an update failed: a refused write, no version after the retries, the unit gone, not back\n"
    "       after its restart, or the wrong version (also when Ctrl+C came later)\n"
    "  2    usage: an unknown option, --serial with --all, or a choice the library cannot make\n"
    "  3    no unit, or no unit with that serial, within --wait\n"
    "  4    several units, and neither --serial nor --all; or two units with the same serial\n"
    "  5    the firmware file is refused: missing, not a regular file, damaged or too large\n"
    "  6    a device of another model\n"
    "  7    the device link cannot be used: HidDevice.dll is missing or is not a device library; on Linux\n"
    "       the HID layer, or a unit's hidraw node cannot be opened (the message names the udev rule)\n"
    "  130  interrupted, and no unit failed\n"
    "\n"
    "Ctrl+C before a unit took the enter-update command ends the run at once, and nothing more is sent.\n"
    "From that command until the unit's verdict it is refused: a unit stopped then would be left without\n"
    "firmware. Its update goes on, and the units after it are skipped. With --jobs and in station,\n"
    "every unit being written finishes, and the run ends once they have their verdicts.\n"
    "\n"
    "Units are told apart by their USB serial, which they keep across their restarts.\n";

namespace {

// A whole number from 0 to `most`; none for anything else.
std::optional<int> WholeNumber(const std::u16string &text, int most)
{
    // The length is checked before any arithmetic: nine digits reach at most 999999999, which fits
    // a 32-bit int, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char16_t c : text) {
        // Signs, spaces and dots are refused too, so "-1", "+5" and "1.5" give none.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // "250" goes through 2 and 25 to 250; leading zeros are harmless, so "007" is 7.
        value = value * 10 + (c - u'0');
    }
    // A number over the limit is refused, not lowered to it: with `most` at 16, "17" gives none.
    return value <= most ? std::optional<int>(value) : std::nullopt;
}

// A new option needs a name in OptionNames, a place in CommandOptions under each command that
// takes it, and either a place among the flags or a case of its own in ParseCommandLine, whose
// switch otherwise drops the value without a word.
enum Option {
    FIRMWARE, SERIAL, ALL, WAIT, RETRIES, JSON, LOG, EXPECT_VERSION, REINSTALL, JOBS, SHA256, REPORT, COUNT,
    SUPERVISED
};

// The options each command takes.
const std::map<std::u16string, std::vector<Option>> &CommandOptions()
{
    // Its keys are also the list of known commands. It is built once, on the first call, and
    // returned by reference, so the iterator ParseCommandLine keeps into it stays valid.
    static const std::map<std::u16string, std::vector<Option>> options = {
        {u"list", {JSON}},
        {u"version", {SERIAL, JSON}},
        {u"update",
         {FIRMWARE, SERIAL, ALL, WAIT, RETRIES, JSON, LOG, EXPECT_VERSION, REINSTALL, JOBS, SHA256, REPORT, SUPERVISED}},
        {u"station", {FIRMWARE, EXPECT_VERSION, SHA256, JOBS, REPORT, COUNT, JSON, LOG}},
    };
    return options;
}

const std::map<std::u16string, Option> &OptionNames()
{
    // --help, -h and --version are not here, because ParseCommandLine answers them before it looks
    // at any table.
    static const std::map<std::u16string, Option> names = {
        {u"--firmware", FIRMWARE}, {u"--serial", SERIAL}, {u"--all", ALL}, {u"--wait", WAIT},
        {u"--retries", RETRIES},   {u"--json", JSON},     {u"--log", LOG},
        {u"--expect-version", EXPECT_VERSION}, {u"--reinstall", REINSTALL}, {u"--jobs", JOBS},
        {u"--sha256", SHA256}, {u"--report", REPORT}, {u"--count", COUNT}, {u"--supervised", SUPERVISED},
    };
    return names;
}

// 64 hexadecimal digits, in lower case; empty for anything else.
std::string Sha256Text(const std::u16string &text)
{
    if (text.size() != 64)
        return {};
    std::string hex;
    for (char16_t c : text) {
        // Folded to lower case so that RunCli and CliRun can compare the result with the file's
        // own digest as plain text.
        if (c >= u'A' && c <= u'F')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return {};
        // Nothing is lost in the cast: only ASCII digits and the letters a to f get this far.
        hex += static_cast<char>(c);
    }
    return hex;
}

CliParse Refuse(const std::string &error) { return {std::nullopt, error}; }

// For the two commands that need no further options: the others keep their defaults.
CliParse Only(CliCommand command)
{
    CliOptions options;
    options.command = command;
    return {options, {}};
}

} // namespace

CliParse ParseCommandLine(const std::vector<std::u16string> &arguments)
{
    // The whole line is searched before anything is checked, so "update --bogus --help" shows the
    // help instead of a refusal. If both words are there, the leftmost wins.
    for (const std::u16string &argument : arguments) {
        if (argument == u"--help" || argument == u"-h")
            return Only(CliCommand::Help);
        if (argument == u"--version")
            return Only(CliCommand::ProgramVersion);
    }
    if (arguments.empty())
        return Refuse("no command");
    // The command has to come first: "--json list" is refused as an unknown command.
    const auto command = CommandOptions().find(arguments[0]);
    if (command == CommandOptions().end())
        return Refuse("unknown command \"" + Utf16ToUtf8(arguments[0]) + "\"");

    CliOptions options;
    // The last branch needs no test, as the lookup above lets through only the four keys of
    // CommandOptions. A fifth command needs a branch here, or it would run as an update.
    options.command = arguments[0] == u"list"      ? CliCommand::List
                      : arguments[0] == u"version" ? CliCommand::Version
                      : arguments[0] == u"station" ? CliCommand::Station
                                                   : CliCommand::Update;
    std::vector<Option> seen;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::u16string &name = arguments[i];
        const auto known = OptionNames().find(name);
        const auto &allowed = command->second;
        // An option that exists but belongs to another command gets the same refusal: "list
        // --serial X" names --serial as unknown for list. The test for end() comes first because
        // the search reads known->second.
        if (known == OptionNames().end() ||
            std::find(allowed.begin(), allowed.end(), known->second) == allowed.end())
            return Refuse("unknown option \"" + Utf16ToUtf8(name) + "\" for " + Utf16ToUtf8(arguments[0]));
        const Option option = known->second;
        // A repeated option is refused rather than letting the last one win, and this holds for
        // flags as well.
        if (std::find(seen.begin(), seen.end(), option) != seen.end())
            return Refuse(Utf16ToUtf8(name) + " given twice");
        seen.push_back(option);
        // Flags take no value, so they go on to the next argument before the value is fetched.
        if (option == ALL || option == JSON || option == REINSTALL || option == SUPERVISED) {
            (option == ALL ? options.all : option == JSON ? options.json
                           : option == REINSTALL ? options.reinstall : options.supervised) = true;
            continue;
        }
        // An empty value is refused because an empty string in CliOptions means that the option
        // was not given.
        if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            return Refuse(Utf16ToUtf8(name) + " needs a value");
        // Moves past the value, so that the loop does not read it as the next option. Whatever
        // stands there is taken, also when it begins with dashes.
        const std::u16string &value = arguments[++i];
        switch (option) {
        case FIRMWARE: options.firmware = value; break;
        case SERIAL: options.serial = value; break;
        case LOG: options.logPath = value; break;
        case REPORT: options.reportPath = value; break;
        case SHA256:
            // Sha256Text answers a bad digest with an empty string, which must not stay in the
            // options: there it would mean that any file will do.
            options.sha256 = Sha256Text(value);
            if (options.sha256.empty())
                return Refuse("--sha256 needs 64 hexadecimal digits, not \"" + Utf16ToUtf8(value) + "\"");
            break;
        case JOBS:
        case COUNT: {
            // A million verdicts: more than any station's shift.
            const auto number = WholeNumber(value, option == JOBS ? CLI_MOST_JOBS : 1000000);
            // Zero is refused as well: a count of 0 is the default that means no end, so it cannot
            // be asked for as a number.
            if (!number || *number == 0)
                return Refuse(Utf16ToUtf8(name) +
                              (option == JOBS ? " needs a number from 1 to 16" : " needs a whole number from 1") +
                              ", not \"" + Utf16ToUtf8(value) + "\"");
            (option == JOBS ? options.jobs : options.count) = *number;
            break;
        }
        case EXPECT_VERSION:
            options.expectVersion = ParseVersion(value);
            if (!options.expectVersion)
                return Refuse("--expect-version needs MAJOR.MINOR (such as 1.5), not \"" + Utf16ToUtf8(value) + "\"");
            break;
        case WAIT:
        case RETRIES: {
            // A day's wait, a hundred restarts: far beyond any real need.
            const auto number = WholeNumber(value, option == WAIT ? 86400 : 100);
            // Zero is allowed here, unlike for --jobs and --count: "--wait 0" looks for units
            // once, as the default does.
            if (!number)
                return Refuse(Utf16ToUtf8(name) + " needs a whole number, not \"" + Utf16ToUtf8(value) + "\"");
            (option == WAIT ? options.waitSeconds : options.retries) = *number;
            break;
        }
        default: break;
        }
    }
    if (options.all && !options.serial.empty())
        return Refuse("--serial and --all exclude each other");
    if (options.reinstall && !options.expectVersion)
        return Refuse("--reinstall needs --expect-version");
    // Asked of `seen` and not of the value, since "--jobs 1" leaves the same number as the
    // default. A station may have --jobs without --all.
    const bool jobsGiven = std::find(seen.begin(), seen.end(), JOBS) != seen.end();
    if (jobsGiven && options.command == CliCommand::Update && !options.all)
        return Refuse("--jobs needs --all");
    // As --serial and --all exclude each other above, a supervised run has exactly one named unit.
    if (options.supervised && (options.serial.empty() || !options.json))
        return Refuse("--supervised needs --serial and --json");
    return {options, {}};
}
