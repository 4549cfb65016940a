// The probe's checks: each failed one is printed with its line; Summary()
// prints "N passed, N failed". Progress notes carry the seconds since start.
#pragma once

#define CHECK(condition) ProbeCheck((condition), #condition, __LINE__)

bool ProbeCheck(bool condition, const char *text, int line);
// printf-style progress line, prefixed with the seconds since the probe started.
void Note(const char *format, ...);
// Prints the tally; true when nothing failed.
bool Summary();
