// What q7n0-cli prints: JSON lines for programs (one object per line, each
// with an "event" field), human lines in which nothing a device sent can
// steer the terminal, and the progress bar. Portable.
#pragma once

#include "engine_events.h"

#include <optional>
#include <string>

// UTF-16 text as a JSON string, quotes included.
std::string JsonString(const std::u16string &text);
// UTF-16 text as UTF-8 for a terminal: C0 and C1 control characters and DEL
// become \xNN, so that a serial cannot move the cursor, retitle the window or
// forge a line.
std::string PrintableText(const std::u16string &text);

enum class UnitMode { Application, Update };
const char *ModeName(UnitMode mode);

using UnitVersion = std::optional<VersionNumbers>;
// "MAJOR.MINOR" ("1.4", "1.12"), or "none".
std::string VersionName(const UnitVersion &version);
// "1.4" into its numbers (each 0 to 255); none for anything else.
UnitVersion ParseVersion(const std::u16string &text);

// Why a unit's update did not pass, as the result event names it.
constexpr const char *REASON_WRITE_REFUSED = "write_refused";
constexpr const char *REASON_ENTER_REFUSED = "enter_refused";
constexpr const char *REASON_NO_VERSION = "no_version";
constexpr const char *REASON_FILE_REFUSED = "file_refused";
constexpr const char *REASON_UNIT_GONE = "unit_gone";
constexpr const char *REASON_NOT_BACK = "not_back_after_restart";
constexpr const char *REASON_WRONG_VERSION = "wrong_version";
constexpr const char *REASON_INTERRUPTED = "interrupted";
// Its q7n0-cli process (one per unit with --all and station) ended without a verdict.
constexpr const char *REASON_PROCESS_ENDED = "process_ended";
// Station: the unit passed earlier in this run and is not updated again.
constexpr const char *REASON_PASSED_EARLIER = "passed_earlier";

// How one unit's update ended.
struct UnitResult {
    std::u16string serial;
    bool ok = false;
    bool skipped = false; // nothing was sent (it runs the expected version, or Ctrl+C came first)
    std::string reason;   // empty when ok and not skipped
    std::string detail;   // the sentence the human output prints
    UnitVersion before;
    UnitVersion after;
    UnitVersion expected;
    int restarts = 0;
    double seconds = 0;
    std::string sha256; // the firmware file's, in lower-case hex
    std::string reportError; // why its --report row could not be written; empty when it was
};

// `shared`: another attached unit gives the same serial ("duplicate":true).
std::string UnitEvent(const std::u16string &serial, UnitMode mode, const UnitVersion &version, bool shared = false);
// `phase`: "waiting", "sending", "confirming" or "restarting".
std::string ProgressEvent(const std::u16string &serial, const char *phase, int percent);
std::string ResultEvent(const UnitResult &result);
std::string ErrorEvent(int code, const std::string &message);
// "report_errors" only when rows of --report could not be written.
std::string SummaryEvent(int updated, int failed, int skipped, int exitCode, int reportErrors = 0);
std::string StationSummaryEvent(int passed, int failed, int skipped, int exitCode, int reportErrors);
// A supervised run's answer to its parent's interrupt: refused while its unit is written.
std::string InterruptAnswerEvent(bool refused);
std::string ListSummaryEvent(int units, int exitCode);

// "[##########..........]  50%  0:12 left" in `width` characters of bar;
// the time left is left out while it is not known (negative).
std::string ProgressBar(int percent, int secondsLeft, int width = 30);
