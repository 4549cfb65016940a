// The report of --report: one row per unit, appended to the file as the
// unit's verdict is known, for a quality system to import. CSV with a header
// row when the file's name ends in ".csv", else one JSON object per line.
// Portable.
#pragma once

#include "append_file.h"
#include "cli_output.h"

#include <ctime>
#include <string>

// What every row of a run shares.
struct ReportContext {
    std::u16string station;  // the computer's name
    std::u16string firmware; // the firmware file's name, without its folder
    std::string sha256;      // the firmware file's
};

// The columns, in their order; the CSV header row names them.
extern const char *const REPORT_COLUMNS[12];

// "passed", "failed" or "skipped".
const char *OutcomeName(const UnitResult &result);
// ISO 8601 local time with its offset from UTC: "2024-05-03T14:07:09+02:00".
std::string ReportTime(const std::tm &local, int offsetMinutes);
// The local time's offset from UTC in minutes, from the same moment broken
// down both ways.
int OffsetMinutes(const std::tm &local, const std::tm &utc);
// One row, its line end included; `time` as ReportTime gives it.
std::string ReportRow(const UnitResult &result, const ReportContext &context, const std::string &time, bool csv);
// The CSV header row, its line end included.
std::string CsvHeader();
// A name ending in ".csv", in any case, gives CSV.
bool IsCsvName(const std::u16string &path);
// The file's name without its folder (either slash).
std::u16string FileNameOf(const std::u16string &path);

class UnitReport {
public:
    // False with the reason in `error` when the file cannot be opened for
    // appending.
    bool Open(const std::u16string &path, const ReportContext &context, std::string &error);
    bool IsOpen() const { return open_; }
    // Appends the unit's row now; false with the reason in `error`.
    bool Write(const UnitResult &result, std::string &error);

private:
    AppendFile file_;
    std::u16string path_;
    ReportContext context_;
    bool open_ = false;
    bool csv_ = false;
    bool headerDue_ = false;
};
