// The command line's exit codes: each tells a kind of failure apart, so that
// scripts and production lines can act on them.
#pragma once

constexpr int CLI_EXIT_SUCCESS = 0;        // success (with --all: every unit)
constexpr int CLI_EXIT_UPDATE_FAILED = 1;  // refused writes, or no version after the retries
constexpr int CLI_EXIT_USAGE = 2;          // an unknown option, --serial with --all, a choice the library cannot make
constexpr int CLI_EXIT_NO_UNIT = 3;        // no unit, or none with that serial, within --wait
constexpr int CLI_EXIT_SEVERAL_UNITS = 4;  // several units, and neither --serial nor --all
constexpr int CLI_EXIT_FIRMWARE = 5;       // the firmware file is refused: missing, damaged or too large
constexpr int CLI_EXIT_OTHER_MODEL = 6;    // a device of another model
constexpr int CLI_EXIT_LIBRARY = 7;        // HidDevice.dll is missing or is not a device library
constexpr int CLI_EXIT_INTERRUPTED = 130;  // interrupted before anything was sent
