// Checks for the Windows test programs, which run under Wine where
// GoogleTest is not available: each failed check prints its place and
// values, and the program's exit code is the number of failures.
#pragma once

#include <cstdio>

inline int &CheckFailures()
{
    static int failures = 0;
    return failures;
}

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                                  \
            ++CheckFailures();                                                                                         \
        }                                                                                                              \
    } while (0)

#define CHECK_EQ(actual, expected)                                                                                     \
    do {                                                                                                               \
        const long long actualValue = static_cast<long long>(actual);                                                  \
        const long long expectedValue = static_cast<long long>(expected);                                              \
        if (actualValue != expectedValue) {                                                                            \
            std::printf("%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, actualValue,                \
                        expectedValue);                                                                                \
            ++CheckFailures();                                                                                         \
        }                                                                                                              \
    } while (0)

// A check the rest of a scenario stands on: when it fails, the scenario (a
// function returning bool) ends there with false.
#define REQUIRE(condition)                                                                                             \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::printf("%s:%d: required check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            ++CheckFailures();                                                                                         \
            return false;                                                                                              \
        }                                                                                                              \
    } while (0)

// The exit code of a test program: 0 when every check passed.
inline int CheckResult(const char *name)
{
    std::printf("%s: %s (%d failed checks)\n", name, CheckFailures() ? "FAILED" : "passed", CheckFailures());
    std::fflush(stdout);
    return CheckFailures() == 0 ? 0 : 1;
}
