/*
 * Prints the elapsed time, the formatted text and a newline to stdout.
 */
#include "progress_note_win.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace {

const ULONGLONG startTick = GetTickCount64();

} // namespace

void Note(const char *format, ...)
{
    std::printf("%8.3f s  ", static_cast<double>(GetTickCount64() - startTick) / 1000.0);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
    // Flushed so that the line is out even if the probe then hangs.
    std::fflush(stdout);
}
