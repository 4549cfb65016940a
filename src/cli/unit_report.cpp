/*
 * Formats unit results as report rows and appends them to a file. Open settles the format from the
 * file's name and whether a header is still owed; each Write then stamps the current time, builds
 * the row with ReportRow and appends it in one call. Open must have succeeded before Write is
 * used. The formatting itself keeps no state, apart from the lock around the C library's time
 * calls.
 */
#include "unit_report.h"

#include "file_open.h"
#include "utf8_text.h"

#include <chrono>
#include <cstdio>
#include <mutex>

// ReportRow lists its CSV fields in this same order, so a column added or moved here must change
// there too, and in the JSON keys.
const char *const REPORT_COLUMNS[12] = {"time",     "station", "serial",   "before",   "after",    "expected",
                                        "outcome",  "reason",  "seconds",  "restarts", "firmware", "sha256"};

namespace {

// A CSV field: quoted when it holds a separator, a quote, a line break or
// spaces at its ends, with its quotes doubled.
std::string CsvField(const std::string &text)
{
    // For example a,b becomes "a,b" and 5" becomes "5""", while plain text passes unchanged.
    const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted)
        return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string CsvVersion(const UnitVersion &version) { return version ? VersionName(version) : std::string(); }

// Brings its own quotes, because a missing version must be a bare null.
std::string JsonVersion(const UnitVersion &version)
{
    return version ? "\"" + VersionName(version) + "\"" : std::string("null");
}

std::string Seconds(double seconds)
{
    char text[32];
    // Goes into both formats unquoted, so it relies on a C locale with a decimal point: a comma
    // would split the CSV field.
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// localtime and gmtime share one buffer in some C libraries.
std::mutex timeMutex;

std::string NowText()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::lock_guard<std::mutex> lock(timeMutex);
    const std::tm *local = std::localtime(&now);
    if (local == nullptr)
        return {};
    // Copied before gmtime runs, which may overwrite the buffer that local points to; the offset
    // would then come out as 0.
    const std::tm localCopy = *local;
    const std::tm *utc = std::gmtime(&now);
    return ReportTime(localCopy, utc != nullptr ? OffsetMinutes(localCopy, *utc) : 0);
}

} // namespace

const char *OutcomeName(const UnitResult &result)
{
    // Skipped is tested first, so it wins over whatever ok says.
    return result.skipped ? "skipped" : result.ok ? "passed" : "failed";
}

std::string ReportTime(const std::tm &local, int offsetMinutes)
{
    // The sign is printed on its own, so hours and minutes come from the magnitude: -210 gives
    // -03:30.
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

int OffsetMinutes(const std::tm &local, const std::tm &utc)
{
    // The two differ by less than a day, so at most one day apart in the calendar.
    int days = local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1) : local.tm_yday - utc.tm_yday;
    // tm_yday starts again at 0 each year, so across New Year the year decides the day. Local
    // 00:30 on 1 January against 22:30 UTC on 31 December gives 1440 - 1320 + 0 = 120.
    return days * 24 * 60 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
}

std::string ReportRow(const UnitResult &result, const ReportContext &context, const std::string &time, bool csv)
{
    const std::string restarts = std::to_string(result.restarts);
    if (csv) {
        // The time, versions, outcome, reason and sha256 skip CsvField, so they must hold no
        // comma, quote or line break.
        const std::string fields[] = {time,
                                      CsvField(Utf16ToUtf8(context.station)),
                                      CsvField(Utf16ToUtf8(result.serial)),
                                      CsvVersion(result.before),
                                      CsvVersion(result.after),
                                      CsvVersion(result.expected),
                                      OutcomeName(result),
                                      result.reason,
                                      Seconds(result.seconds),
                                      restarts,
                                      CsvField(Utf16ToUtf8(context.firmware)),
                                      context.sha256};
        std::string row;
        for (const std::string &field : fields)
            row += (row.empty() ? "" : ",") + field;
        return row + "\r\n";
    }
    return std::string("{\"time\":\"") + time + "\",\"station\":" + JsonString(context.station) +
           ",\"serial\":" + JsonString(result.serial) + ",\"before\":" + JsonVersion(result.before) +
           ",\"after\":" + JsonVersion(result.after) + ",\"expected\":" + JsonVersion(result.expected) +
           ",\"outcome\":\"" + OutcomeName(result) + "\",\"reason\":\"" + result.reason +
           "\",\"seconds\":" + Seconds(result.seconds) + ",\"restarts\":" + restarts +
           ",\"firmware\":" + JsonString(context.firmware) + ",\"sha256\":\"" + context.sha256 + "\"}\n";
}

std::string CsvHeader()
{
    std::string row;
    for (const char *column : REPORT_COLUMNS)
        row += (row.empty() ? "" : ",") + std::string(column);
    return row + "\r\n";
}

bool IsCsvName(const std::u16string &path)
{
    if (path.size() < 4)
        return false;
    std::u16string end = path.substr(path.size() - 4);
    // Only A to Z are lowered, which is enough to match ".CSV" without a locale.
    for (char16_t &c : end)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return end == u".csv";
}

std::u16string FileNameOf(const std::u16string &path)
{
    // A path that ends in a slash gives an empty name.
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool UnitReport::Open(const std::u16string &path, const ReportContext &context, std::string &error)
{
    if (!file_.Open(path)) {
        error = "cannot open the report " + Utf16ToUtf8(path) + ": " + Utf16ToUtf8(LastErrorText());
        return false;
    }
    path_ = path;
    context_ = context;
    csv_ = IsCsvName(path);
    // A report that already has content is continued without a second header.
    headerDue_ = csv_ && file_.WasEmpty();
    open_ = true;
    return true;
}

bool UnitReport::Write(const UnitResult &result, std::string &error)
{
    // The header goes with the first row, in its one write.
    const std::string row = (headerDue_ ? CsvHeader() : std::string()) + ReportRow(result, context_, NowText(), csv_);
    if (!file_.Append(row)) {
        error = "cannot write to the report " + Utf16ToUtf8(path_) + ": " + Utf16ToUtf8(LastErrorText());
        return false;
    }
    // Cleared only after a successful append, so the header is tried again with the next row if
    // this one fails.
    headerDue_ = false;
    return true;
}
