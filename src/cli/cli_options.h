// The command line of q7n0-cli: its commands, its options and the help text.
// Portable; the program hands in its arguments as UTF-16.
#pragma once

#include "cli_output.h"

#include <optional>
#include <string>
#include <vector>

enum class CliCommand { List, Version, Update, Station, Help, ProgramVersion };

// Most units updated at once (--jobs).
constexpr int CLI_MOST_JOBS = 16;

struct CliOptions {
    CliCommand command = CliCommand::Help;
    std::u16string firmware;  // empty: VexlorQ7N0.hex beside the program
    std::u16string serial;    // empty: none chosen
    bool all = false;         // update every attached unit, one after another
    int waitSeconds = 0;      // how long to wait for a unit to appear
    int retries = 3;          // restarts after an unconfirmed transfer
    bool json = false;        // JSON lines on stdout
    std::u16string logPath;   // empty: no log
    UnitVersion expectVersion;    // none: any version after the update passes
    bool reinstall = false;   // update a unit that answers expectVersion already
    int jobs = 1;             // units updated at once (update --all, station)
    std::string sha256;       // empty: any file; else the file's SHA-256 in lower-case hex
    std::u16string reportPath; // empty: no report
    int count = 0;            // station: end after this many verdicts; 0: run until Ctrl+C
    // Started by q7n0-cli for one unit of a run: Ctrl+C comes from the parent
    // as an "interrupt" line on stdin (and the end of stdin counts as one).
    bool supervised = false;
};

struct CliParse {
    std::optional<CliOptions> options; // none: `error` says why (exit 2 with the usage line)
    std::string error;
};

// `arguments` without the program's name.
CliParse ParseCommandLine(const std::vector<std::u16string> &arguments);

// The usage line, and the whole help text with the exit codes.
extern const char *const CLI_USAGE;
extern const char *const CLI_HELP;
