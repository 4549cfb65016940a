/*
 * Keeps a copy of each ANSI debug line raised as an exception in this process. The handler appends
 * to one process-wide list, and queries copy matching lines out under the same mutex.
 */
#include "debug_capture_win.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex linesMutex;
std::vector<std::string> lines;

LONG CALLBACK CatchDebugLine(EXCEPTION_POINTERS *exception)
{
    const EXCEPTION_RECORD &record = *exception->ExceptionRecord;
    if (record.ExceptionCode != DBG_PRINTEXCEPTION_C || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    // Parameters: the length with the terminating zero, then the text.
    const auto *text = reinterpret_cast<const char *>(record.ExceptionInformation[1]);
    std::size_t length = text != nullptr ? strnlen(text, record.ExceptionInformation[0]) : 0;
    // "ab\r\n" comes in as 4 characters and is stored as 2; a text of line ends alone is stored as
    // an empty line.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    try {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.emplace_back(text, length);
    } catch (...) {
        // Out of memory: the line is lost, and the writer must not notice.
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

// The 1 puts the handler ahead of those already registered. The list is not cleared here, so lines
// from an earlier capture still count.
DebugCapture::DebugCapture() : handler_(AddVectoredExceptionHandler(1, CatchDebugLine)) {}

std::vector<std::string> DebugCapture::LinesStartingWith(const std::string &prefix) const
{
    std::lock_guard<std::mutex> lock(linesMutex);
    std::vector<std::string> matching;
    for (const std::string &line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            matching.push_back(line);
    }
    return matching;
}
