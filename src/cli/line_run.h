// The runs with one q7n0-cli process per unit (UnitPool): update --all, up
// to --jobs units at once, and the unattended station. The parent lists the
// units, starts and hears the children, passes Ctrl+C on to them, and gives
// each unit's verdict: its event, its line, its report row. Portable.
#pragma once

#include "cli_console.h"
#include "cli_interrupt.h"
#include "cli_options.h"
#include "hid_unit_choice.h"
#include "result_lines.h"
#include "unit_driver.h"
#include "unit_pool.h"
#include "unit_report.h"

#include <string>
#include <vector>

class LineRun {
public:
    LineRun(const CliOptions &options, const UpdatePlan &plan, const HidUnitChoiceApi &choice, CliConsole &console,
            InterruptRule &interrupt, UnitReport &report);

    // Updates `serials`, up to --jobs at once; the exit code (summary given).
    int UpdateAll(const std::vector<std::u16string> &serials);
    // Waits for units and updates each as the station's book decides, until
    // --count verdicts or Ctrl+C; the exit code (summary given).
    int Station();

private:
    std::vector<std::u16string> ChildArguments() const;
    bool StartChild(const std::u16string &serial);
    // Passes a Ctrl+C on, and hears the children for up to `seconds`: the
    // verdicts that came.
    std::vector<UnitResult> Round(double seconds);
    void Record(UnitResult result);
    // A result for a unit that got no turn, or no process.
    UnitResult Unstarted(const std::u16string &serial, const char *reason, const std::string &detail) const;
    bool Interrupted() const { return interrupt_.Count() > 0; }

    const CliOptions &options_;
    const UpdatePlan &plan_;
    const HidUnitChoiceApi &choice_;
    CliConsole &console_;
    InterruptRule &interrupt_;
    UnitReport &report_;
    UnitPool pool_;
    RunTally tally_;
    bool station_ = false;
    int interruptsPassedOn_ = 0;
    bool refusalShown_ = false;
};
