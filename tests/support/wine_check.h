// Checks for the Windows test programs, which run under Wine where
// GoogleTest is not available: each failed check prints its place and
// values, and CheckResult gives the program's exit code. CHECK is an
// expression that yields whether the check passed, so a check can also
// decide whether the steps that stand on it run.
#pragma once

#include <cstdio>

struct CheckTally {
    int checks = 0;
    int failures = 0;
};

inline CheckTally &Tally()
{
    static CheckTally tally;
    return tally;
}

// How many checks have failed so far.
inline int CheckFailures() { return Tally().failures; }

// Counts one check; prints where it failed. Returns `passed`.
inline bool CountCheck(bool passed, const char *file, int line, const char *text)
{
    ++Tally().checks;
    if (!passed) {
        ++Tally().failures;
        std::printf("%s:%d: check failed: %s\n", file, line, text);
        std::fflush(stdout);
    }
    return passed;
}

// Counts one comparison; prints both values where they differ. Returns
// whether they are equal.
inline bool CountEqual(long long actual, long long expected, const char *file, int line, const char *text)
{
    ++Tally().checks;
    if (actual != expected) {
        ++Tally().failures;
        std::printf("%s:%d: %s is %lld, expected %lld\n", file, line, text, actual, expected);
        std::fflush(stdout);
    }
    return actual == expected;
}

#define CHECK(condition) CountCheck(static_cast<bool>(condition), __FILE__, __LINE__, #condition)

#define CHECK_EQ(actual, expected)                                                                                     \
    CountEqual(static_cast<long long>(actual), static_cast<long long>(expected), __FILE__, __LINE__, #actual)

// A check the rest of a scenario stands on: when it fails, the scenario (a
// function returning bool) ends there with false.
#define REQUIRE(condition)                                                                                             \
    do {                                                                                                               \
        if (!CountCheck(static_cast<bool>(condition), __FILE__, __LINE__, "required: " #condition))                    \
            return false;                                                                                              \
    } while (0)

// Prints the tally; the exit code of a test program: 0 when every check passed.
inline int CheckResult(const char *name)
{
    const CheckTally &tally = Tally();
    std::printf("%s: %s (%d checks, %d failed)\n", name, tally.failures != 0 ? "FAILED" : "passed", tally.checks,
                tally.failures);
    std::fflush(stdout);
    return tally.failures == 0 ? 0 : 1;
}
