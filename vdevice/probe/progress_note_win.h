// The probe's progress lines: what it saw, with the seconds since it started,
// so that a failed check reads against what happened when.
#pragma once

// printf-style progress line, prefixed with the seconds since the probe started.
void Note(const char *format, ...);
