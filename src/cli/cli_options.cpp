#include "cli_options.h"

#include "utf8_text.h"

#include <algorithm>
#include <map>

const char *const CLI_USAGE =
    "usage: q7n0-cli list [--json]\n"
    "       q7n0-cli version [--serial S] [--json]\n"
    "       q7n0-cli update [--firmware FILE] [--serial S | --all] [--expect-version V [--reinstall]]\n"
    "                       [--wait SECONDS] [--retries N] [--json] [--log FILE]\n"
    "       q7n0-cli --help | --version\n";

const char *const CLI_HELP =
    "q7n0-cli: updates the firmware of Q7N0 units, from scripts, support desks and production lines.\n"
    "\n"
    "Commands:\n"
    "  list                 every attached unit: serial, mode (application or update) and version\n"
    "  version              the version of one unit\n"
    "  update               sends the firmware to one unit, or to every unit one after another; a unit\n"
    "                       passes once it is back from its restart in its application and answers its\n"
    "                       version (within 60 s), so that a command run next finds it ready\n"
    "\n"
    "Options:\n"
    "  --firmware FILE      the Intel HEX file (default: VexlorQ7N0.hex beside the program)\n"
    "  --serial S           the unit with this serial\n"
    "  --all                every attached unit, one after another (update); a unit that is restarting\n"
    "                       at its turn is waited for up to 60 s\n"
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
    "  0    success (with --all: every unit)\n"
    "  1    an update failed: a refused write, no version after the retries, the unit gone, not back\n"
    "       after its restart, or the wrong version (also when Ctrl+C came later)\n"
    "  2    usage: an unknown option, --serial with --all, or a choice the library cannot make\n"
    "  3    no unit, or no unit with that serial, within --wait\n"
    "  4    several units, and neither --serial nor --all\n"
    "  5    the firmware file is refused: missing, not a regular file, damaged or too large\n"
    "  6    a device of another model\n"
    "  7    the device link cannot be used: HidDevice.dll is missing or is not a device library; on Linux\n"
    "       the HID layer, or a unit's hidraw node cannot be opened (the message names the udev rule)\n"
    "  130  interrupted, and no unit failed\n"
    "\n"
    "Ctrl+C before a unit took the enter-update command ends the run at once, and nothing more is sent.\n"
    "From that command until the unit's verdict it is refused: a unit stopped then would be left without\n"
    "firmware. Its update goes on, and the units after it are skipped.\n"
    "\n"
    "Units are told apart by their USB serial, which they keep across their restarts.\n";

namespace {

// A whole number from 0 to `most`; none for anything else.
std::optional<int> WholeNumber(const std::u16string &text, int most)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value <= most ? std::optional<int>(value) : std::nullopt;
}

enum Option { FIRMWARE, SERIAL, ALL, WAIT, RETRIES, JSON, LOG, EXPECT_VERSION, REINSTALL };

// The options each command takes.
const std::map<std::u16string, std::vector<Option>> &CommandOptions()
{
    static const std::map<std::u16string, std::vector<Option>> options = {
        {u"list", {JSON}},
        {u"version", {SERIAL, JSON}},
        {u"update", {FIRMWARE, SERIAL, ALL, WAIT, RETRIES, JSON, LOG, EXPECT_VERSION, REINSTALL}},
    };
    return options;
}

const std::map<std::u16string, Option> &OptionNames()
{
    static const std::map<std::u16string, Option> names = {
        {u"--firmware", FIRMWARE}, {u"--serial", SERIAL}, {u"--all", ALL}, {u"--wait", WAIT},
        {u"--retries", RETRIES},   {u"--json", JSON},     {u"--log", LOG},
        {u"--expect-version", EXPECT_VERSION}, {u"--reinstall", REINSTALL},
    };
    return names;
}

CliParse Refuse(const std::string &error) { return {std::nullopt, error}; }

CliParse Only(CliCommand command)
{
    CliOptions options;
    options.command = command;
    return {options, {}};
}

} // namespace

CliParse ParseCommandLine(const std::vector<std::u16string> &arguments)
{
    for (const std::u16string &argument : arguments) {
        if (argument == u"--help" || argument == u"-h")
            return Only(CliCommand::Help);
        if (argument == u"--version")
            return Only(CliCommand::ProgramVersion);
    }
    if (arguments.empty())
        return Refuse("no command");
    const auto command = CommandOptions().find(arguments[0]);
    if (command == CommandOptions().end())
        return Refuse("unknown command \"" + Utf16ToUtf8(arguments[0]) + "\"");

    CliOptions options;
    options.command = arguments[0] == u"list"      ? CliCommand::List
                      : arguments[0] == u"version" ? CliCommand::Version
                                                   : CliCommand::Update;
    std::vector<Option> seen;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::u16string &name = arguments[i];
        const auto known = OptionNames().find(name);
        const auto &allowed = command->second;
        if (known == OptionNames().end() ||
            std::find(allowed.begin(), allowed.end(), known->second) == allowed.end())
            return Refuse("unknown option \"" + Utf16ToUtf8(name) + "\" for " + Utf16ToUtf8(arguments[0]));
        const Option option = known->second;
        if (std::find(seen.begin(), seen.end(), option) != seen.end())
            return Refuse(Utf16ToUtf8(name) + " given twice");
        seen.push_back(option);
        if (option == ALL || option == JSON || option == REINSTALL) {
            (option == ALL ? options.all : option == JSON ? options.json : options.reinstall) = true;
            continue;
        }
        if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            return Refuse(Utf16ToUtf8(name) + " needs a value");
        const std::u16string &value = arguments[++i];
        switch (option) {
        case FIRMWARE: options.firmware = value; break;
        case SERIAL: options.serial = value; break;
        case LOG: options.logPath = value; break;
        case EXPECT_VERSION:
            options.expectVersion = ParseVersion(value);
            if (!options.expectVersion)
                return Refuse("--expect-version needs MAJOR.MINOR (such as 1.5), not \"" + Utf16ToUtf8(value) + "\"");
            break;
        case WAIT:
        case RETRIES: {
            // A day's wait, a hundred restarts: far beyond any real need.
            const auto number = WholeNumber(value, option == WAIT ? 86400 : 100);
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
    return {options, {}};
}
