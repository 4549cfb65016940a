// The guard at the program's boundaries: what escapes becomes the fallback
// result and one report naming the boundary.
#include "boundary_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Keeps one line per report, boundary first, so a test can check the number and the order as well
// as the text.
struct Reports {
    std::vector<std::string> lines;
    void operator()(const char *boundary, const char *text) { lines.push_back(std::string(boundary) + ": " + text); }
};

TEST(BoundaryGuard, ResultPassesThroughAndEscapesBecomeTheFallback)
{
    Reports reports;
    // Captures by reference, so the lines land in this object even if the guard copies the
    // callable.
    auto report = [&reports](const char *boundary, const char *text) { reports(boundary, text); };
    EXPECT_EQ(GuardBoundary(
                  "window procedure", 0, [] { return 42; }, report),
              42);
    // The return type is spelled out because a lambda that only throws would be deduced as void,
    // which selects the form without a result.
    EXPECT_EQ(GuardBoundary(
                  "window procedure", -1, []() -> int { throw std::runtime_error("no memory"); }, report),
              -1);
    EXPECT_EQ(GuardBoundary(
                  "export", 0, []() -> int { throw 7; }, report),
              0);
    // Two lines for three calls: the body that returned 42 reported nothing. An int that is thrown
    // has no what(), so a fixed text stands in.
    const std::vector<std::string> expected{"window procedure: no memory", "export: unknown exception"};
    EXPECT_EQ(reports.lines, expected);
}

TEST(BoundaryGuard, BodyWithoutResultSaysWhetherItRanToItsEnd)
{
    Reports reports;
    auto report = [&reports](const char *boundary, const char *text) { reports(boundary, text); };
    int ran = 0;
    // A void body has no result to pass on, so the guard returns true if it ran to its end and
    // false if something escaped.
    EXPECT_TRUE(GuardBoundary(
        "thread", [&ran] { ++ran; }, report));
    EXPECT_FALSE(GuardBoundary(
        "thread", [] { throw std::logic_error("broken"); }, report));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(reports.lines, std::vector<std::string>{"thread: broken"});
}

// The report runs while the first exception is handled, and its own exception must be swallowed
// too. The caller still gets the fallback, 5.
TEST(BoundaryGuard, AReportThatThrowsStaysInside)
{
    auto failingReport = [](const char *, const char *) { throw std::runtime_error("no room for the line"); };
    EXPECT_EQ(GuardBoundary(
                  "thread", 5, []() -> int { throw std::runtime_error("first"); }, failingReport),
              5);
}

} // namespace
