#include "probe_check.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace {

int checks = 0;
int failures = 0;
const ULONGLONG startTick = GetTickCount64();

} // namespace

bool ProbeCheck(bool condition, const char *text, int line)
{
    ++checks;
    if (!condition) {
        ++failures;
        std::printf("FAILED line %d: %s\n", line, text);
        std::fflush(stdout);
    }
    return condition;
}

void Note(const char *format, ...)
{
    std::printf("%8.3f s  ", static_cast<double>(GetTickCount64() - startTick) / 1000.0);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
    std::fflush(stdout);
}

bool Summary()
{
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0;
}
