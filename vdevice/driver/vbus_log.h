// The driver's own log, because DbgPrint output is hard to see under Wine:
// one line per event, "<ms since the driver loaded> <text>", appended to
// C:\windows\temp\q7n0vbus.log (started afresh when the driver loads).
// Callable at any level up to dispatch: a file is written at passive level
// only, so a line logged above it (a read or write the class driver sends at
// dispatch level, as Windows may) goes to DbgPrint instead.
#pragma once

#include <ntddk.h>

void VbusOpenLog();
void VbusCloseLog();
// printf-style, Microsoft format rules; at most one line of 200 characters.
void VbusLog(const char *format, ...) __attribute__((format(ms_printf, 1, 2)));
