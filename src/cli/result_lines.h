// The human line of a unit's verdict: update's ("S: updated 1.4 -> 1.5 in
// 33 s, 0 restarts") and station's ("PASS S 1.4 -> 1.5 (33 s)", "FAIL S:
// reason"); and the verdicts of a run counted, with its exit code. Portable.
#pragma once

#include "cli_console.h"
#include "cli_output.h"

// A serial for people: "unit" for the one unit a library presents.
std::string ShownSerial(const std::u16string &serial);

void ShowUpdateResult(CliConsole &console, const UnitResult &result);
void ShowStationResult(CliConsole &console, const UnitResult &result);

// The verdicts of a run, counted as each is known.
struct RunTally {
    int passed = 0;  // updated (ok and not skipped)
    int failed = 0;
    int skipped = 0;
    int reportErrors = 0;
    bool fileRefusedOnly = true; // every failure so far refused the file
    bool interrupted = false;    // a unit was skipped for a Ctrl+C

    void Add(const UnitResult &result);
    // update's exit: a failure outweighs a later Ctrl+C, so that the unit
    // that failed does not pass for one that was merely not reached.
    int UpdateExit() const;
};
