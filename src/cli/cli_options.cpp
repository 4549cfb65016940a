#include "cli_options.h"

#include "utf8_text.h"

#include <algorithm>
#include <map>

const char *const CLI_USAGE =
    "usage: q7n0-cli list [--json]\n"
    "       q7n0-cli version [--serial S] [--json]\n"
    "       q7n0-cli update [--firmware FILE] [--serial S | --all] [--wait SECONDS] [--retries N] [--json] "
    "[--log FILE]\n"
    "       q7n0-cli --help | --version\n";

const char *const CLI_HELP =
    "q7n0-cli: updates the firmware of Q7N0 units, from scripts, support desks and production lines.\n"
    "\n"
    "Commands:\n"
    "  list                 every attached unit: serial, mode (application or update) and version\n"
    "  version              the version of one unit\n"
    "  update               sends the firmware to one unit, or to every unit one after another\n"
    "\n"
    "Options:\n"
    "  --firmware FILE      the Intel HEX file (default: VexlorQ7N0.hex beside the program)\n"
    "  --serial S           the unit with this serial\n"
    "  --all                every attached unit, one after another (update)\n"
    "  --wait SECONDS       wait up to SECONDS for a unit to appear (default 0)\n"
    "  --retries N          restarts after a transfer that was not confirmed (default 3)\n"
    "  --json               one JSON object per line on stdout, each with an \"event\" field\n"
    "  --log FILE           append the program's debug lines, with time stamps, to FILE\n"
    "  --help, --version    this text; the program's version\n"
    "\n"
    "Exit codes:\n"
    "  0    success (with --all: every unit)\n"
    "  1    an update failed: refused writes, or no version after the retries\n"
    "  2    usage: an unknown option, --serial with --all, or a choice the library cannot make\n"
    "  3    no unit, or no unit with that serial, within --wait\n"
    "  4    several units, and neither --serial nor --all\n"
    "  5    the firmware file is refused: missing, damaged or too large\n"
    "  6    a device of another model\n"
    "  7    HidDevice.dll is missing or is not a device library\n"
    "  130  interrupted before anything was sent\n"
    "\n"
    "Ctrl+C is refused from the enter-update command until the unit is confirmed or has failed: a unit\n"
    "stopped then would be left without firmware.\n";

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

enum Option { FIRMWARE, SERIAL, ALL, WAIT, RETRIES, JSON, LOG };

// The options each command takes.
const std::map<std::u16string, std::vector<Option>> &CommandOptions()
{
    static const std::map<std::u16string, std::vector<Option>> options = {
        {u"list", {JSON}},
        {u"version", {SERIAL, JSON}},
        {u"update", {FIRMWARE, SERIAL, ALL, WAIT, RETRIES, JSON, LOG}},
    };
    return options;
}

const std::map<std::u16string, Option> &OptionNames()
{
    static const std::map<std::u16string, Option> names = {
        {u"--firmware", FIRMWARE}, {u"--serial", SERIAL}, {u"--all", ALL}, {u"--wait", WAIT},
        {u"--retries", RETRIES},   {u"--json", JSON},     {u"--log", LOG},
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
        if (option == ALL || option == JSON) {
            (option == ALL ? options.all : options.json) = true;
            continue;
        }
        if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            return Refuse(Utf16ToUtf8(name) + " needs a value");
        const std::u16string &value = arguments[++i];
        switch (option) {
        case FIRMWARE: options.firmware = value; break;
        case SERIAL: options.serial = value; break;
        case LOG: options.logPath = value; break;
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
    return {options, {}};
}
