/*
 * Writes time-stamped lines to a log file through one global handle. Opening the log records the
 * start time that later lines are measured from. A null handle, before opening, after closing or
 * when the file could not be created, turns logging into a no-op, so callers need no check. Each
 * line is built in a stack buffer and then goes to the file or to DbgPrint, depending on the IRQL.
 */
#include "vbus_log.h"

#include <stdarg.h>

extern "C" int __cdecl _vsnprintf(char *buffer, size_t count, const char *format, va_list arguments);
extern "C" int __cdecl _snprintf(char *buffer, size_t count, const char *format, ...);

namespace {

HANDLE g_logFile;
LONGLONG g_logStart;
LONGLONG g_ticksPerSecond;

// Wine's copy of the kernel's shared time data, which KeQueryInterruptTime
// reads, is refreshed only now and then; the performance counter is exact.
LONGLONG Now()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER now = KeQueryPerformanceCounter(&frequency);
    // Stored on every call, so VbusLog finds the frequency set once it has called Now.
    g_ticksPerSecond = frequency.QuadPart;
    return now.QuadPart;
}

} // namespace

void VbusOpenLog()
{
    g_logStart = Now();
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, L"\\??\\C:\\windows\\temp\\q7n0vbus.log");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE file = nullptr;
    // Appending keeps lines from different threads whole without a lock.
    const NTSTATUS status =
        ZwCreateFile(&file, FILE_APPEND_DATA | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OVERWRITE_IF, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    g_logFile = NT_SUCCESS(status) ? file : nullptr;
}

void VbusCloseLog()
{
    if (g_logFile != nullptr)
        ZwClose(g_logFile);
    g_logFile = nullptr;
}

void VbusLog(const char *format, ...)
{
    if (g_logFile == nullptr)
        return;
    char line[224] = {};
    const LONGLONG elapsed = Now() - g_logStart;
    const LONGLONG perSecond = g_ticksPerSecond > 0 ? g_ticksPerSecond : 1;
    const unsigned milliseconds = static_cast<unsigned>(elapsed * 1000 / perSecond);
    // Microseconds within the current millisecond: 12345678 ticks at 10000000 per second give 1234
    // ms and 1234567 us, whose last three digits are 567, so the line starts with "1234.567 ".
    const unsigned micros = static_cast<unsigned>(elapsed * 1000000 / perSecond % 1000);
    const int stamp = _snprintf(line, 32, "%u.%03u ", milliseconds, micros);
    const size_t used = stamp > 0 ? static_cast<size_t>(stamp) : 0;
    va_list arguments;
    va_start(arguments, format);
    // Holding back two bytes leaves room for the newline and a final zero, which DbgPrint's %s
    // needs.
    _vsnprintf(line + used, sizeof line - 2 - used, format, arguments);
    va_end(arguments);
    // A truncated line has no terminator; the zeroed buffer keeps one in reach.
    size_t length = 0;
    while (length < sizeof line - 2 && line[length] != '\0')
        ++length;
    line[length++] = '\n';
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        DbgPrint("q7n0vbus: %s", line);
        return;
    }
    IO_STATUS_BLOCK io;
    ZwWriteFile(g_logFile, nullptr, nullptr, nullptr, &io, line, static_cast<ULONG>(length), nullptr, nullptr);
}
