// The driver's own log, because DbgPrint output is hard to see under Wine:
// one line per event, "<ms since the driver loaded> <text>", appended to
// C:\windows\temp\q7n0vbus.log (started afresh when the driver loads).
#pragma once

#include <ntddk.h>

void VbusOpenLog();
void VbusCloseLog();
// printf-style, Microsoft format rules; at most one line of 200 characters.
void VbusLog(const char *format, ...) __attribute__((format(ms_printf, 1, 2)));
