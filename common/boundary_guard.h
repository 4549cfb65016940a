// Keeps C++ exceptions from crossing a boundary they must not cross: a
// window or dialog procedure, a thread's body, an entry point of the device
// library, a callback the library calls. An exception there would end the
// program (a thread body), unwind through system code (a callback), or reach
// a caller that knows no C++ (an export). The guard catches it, reports it
// with the boundary's name, and the caller carries on with a default result.
#pragma once

#include <exception>
#include <utility>

namespace boundary_detail {

template <typename Report>
void ReportQuietly(Report &report, const char *boundary, const char *text) noexcept
{
    try {
        report(boundary, text);
    } catch (...) {
        // Nothing more can be done: the report itself failed.
    }
}

} // namespace boundary_detail

// Runs `body` and returns its result, or `fallback` when an exception escapes
// it; `report(boundary, text)` then hears of it, text being the exception's
// what() or "unknown exception".
template <typename Result, typename Body, typename Report>
Result GuardBoundary(const char *boundary, Result fallback, Body &&body, Report &&report) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception &error) {
        boundary_detail::ReportQuietly(report, boundary, error.what());
    } catch (...) {
        boundary_detail::ReportQuietly(report, boundary, "unknown exception");
    }
    return fallback;
}

// The same for a body that returns nothing; true when it ran to its end.
template <typename Body, typename Report>
bool GuardBoundary(const char *boundary, Body &&body, Report &&report) noexcept
{
    return GuardBoundary(
        boundary, false,
        [&body] {
            std::forward<Body>(body)();
            return true;
        },
        std::forward<Report>(report));
}
