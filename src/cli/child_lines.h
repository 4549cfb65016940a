// What the parent of a run with one process per unit reads from a child's
// JSON lines: its progress, its verdict, its errors and its answer to an
// interrupt. Portable.
#pragma once

#include "cli_output.h"
#include "json_line.h"

#include <string>

struct ChildLine {
    enum Kind { Progress, Result, Error, Interrupt, Summary, Other } kind = Other;
    UnitResult result;  // Result: the verdict as the child gave it
    std::string phase;  // Progress
    int percent = 0;    // Progress
    int code = 0;       // Error
    std::string message; // Error
    bool refused = false; // Interrupt: the child's unit is being written and goes on
};

// Other for a line that is no object of ours (Wine's noise, a crash's text).
ChildLine ReadChildLine(const std::string &line);
