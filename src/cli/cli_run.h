// q7n0-cli's run from its arguments to its exit code: the options, the
// firmware file read once, the library, and the commands over the units.
// Portable; the platform gives what differs (CliPlatform) and its engine
// thread (StartEngineThread).
#pragma once

#include "hid_device_api.h"
#include "hid_unit_choice.h"
#include "waiter.h"

#include <string>
#include <vector>

class InterruptRule;

class CliPlatform {
public:
    virtual ~CliPlatform() = default;
    // VexlorQ7N0.hex beside the program.
    virtual std::u16string DefaultFirmwarePath() = 0;
    virtual std::u16string FullPath(const std::u16string &path) = 0;
    // Loads the device library; false with the reason when it cannot be used.
    virtual bool LoadDeviceLibrary(std::string &error) = 0;
    virtual const HidDeviceApi &Api() = 0;
    virtual const HidUnitChoiceApi &UnitChoice() = 0;
    virtual Waiter &Waits() = 0;
    // stderr is a console, and takes the terminal's escape sequences.
    virtual bool StderrIsConsole() = 0;
    virtual void DebuggerOutput(const std::u16string &line) = 0;
    // From now on Ctrl+C goes to `rule` (and its refusal text to stderr).
    virtual void CatchInterrupts(InterruptRule &rule) = 0;
    // The rule is about to go at the run's end: from now on Ctrl+C no
    // longer reaches it.
    virtual void ReleaseInterrupts() {}
};

// `arguments` without the program's name.
int RunCli(const std::vector<std::u16string> &arguments, CliPlatform &platform);

constexpr const char *CLI_PROGRAM_VERSION = "q7n0-cli 1.0";
