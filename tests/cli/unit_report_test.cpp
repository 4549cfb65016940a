// The rows of --report, field by field, in both forms, and the local time
// with its offset.
#include "json_line.h"
#include "unit_report.h"

#include <gtest/gtest.h>

namespace {

// Parentheses, not braces: braces would make a string of two characters, the one with code 64 and
// the c. It stands above CONTEXT, which copies it, because globals of one file are built in the
// order they are written.
const std::string HASH(64, 'c');

// The base that tests copy and alter. Its reason stays empty, as does the detail, which has no
// column in the report.
UnitResult Passed()
{
    UnitResult result;
    result.serial = u"Q7N0SIM00000001";
    result.ok = true;
    result.before = VersionNumbers{1, 4};
    result.after = VersionNumbers{1, 5};
    result.expected = VersionNumbers{1, 5};
    result.seconds = 33.26;
    result.restarts = 1;
    return result;
}

const ReportContext CONTEXT{u"BENCH-7", u"VexlorQ7N0.hex", HASH};

TEST(UnitReport, CsvRowsHaveTheColumnsInTheirOrder)
{
    // Rows and header end in CR LF in the CSV form. The header must change together with
    // REPORT_COLUMNS, from which the JSON test takes its keys.
    EXPECT_EQ(CsvHeader(), "time,station,serial,before,after,expected,outcome,reason,seconds,restarts,firmware,sha256\r\n");
    // The empty reason keeps its place as two commas in a row, so later columns do not shift.
    // 33.26 seconds are rounded to 33.3.
    EXPECT_EQ(ReportRow(Passed(), CONTEXT, "2024-05-03T14:07:09+02:00", true),
              "2024-05-03T14:07:09+02:00,BENCH-7,Q7N0SIM00000001,1.4,1.5,1.5,passed,,33.3,1,VexlorQ7N0.hex," + HASH +
                  "\r\n");

    // A comma, a quote, a line break or spaces at the ends put a field in quotes, and a quote
    // inside is doubled: A,"B" becomes "A,""B"" there. Versions that are not known are empty
    // fields here, not the word none.
    UnitResult failed;
    failed.serial = u"A,\"B\"\nC";
    failed.reason = REASON_WRITE_REFUSED;
    EXPECT_EQ(ReportRow(failed, ReportContext{u" bench ", u"new, final.hex", HASH}, "T", true),
              "T,\" bench \",\"A,\"\"B\"\"\nC\",,,,failed,write_refused,0.0,0,\"new, final.hex\"," + HASH + "\r\n");

    // ok is false for failed and skipped units alike, so the outcome has to come from the skipped
    // flag first.
    UnitResult skipped = Passed();
    skipped.skipped = true;
    skipped.ok = false;
    skipped.reason = REASON_PASSED_EARLIER;
    EXPECT_EQ(ReportRow(skipped, CONTEXT, "T", true),
              "T,BENCH-7,Q7N0SIM00000001,1.4,1.5,1.5,skipped,passed_earlier,33.3,1,VexlorQ7N0.hex," + HASH + "\r\n");
}

TEST(UnitReport, JsonRowsReadBackFieldByField)
{
    UnitResult result = Passed();
    result.serial = u"\u00c4-7\r";
    result.expected.reset();
    const std::string row = ReportRow(result, CONTEXT, "2024-05-03T14:07:09-03:30", false);
    // The newline ends the row and is no part of the object, so it is cut off before parsing. The
    // CR in the serial has to arrive escaped, or it would break the line.
    ASSERT_EQ(row.back(), '\n');
    const auto object = ParseJsonLine(row.substr(0, row.size() - 1));
    ASSERT_TRUE(object) << row;
    std::vector<std::string> keys;
    for (const char *column : REPORT_COLUMNS)
        keys.push_back(column);
    // With the lookups below, an equal count shows that no key is there beyond the columns.
    EXPECT_EQ(object->size(), keys.size());
    // The fallback text lets a missing reason be told from one that is present and empty.
    const auto text = [&](const char *key) { return JsonText(*object, key, "<missing>"); };
    EXPECT_EQ(text("time"), "2024-05-03T14:07:09-03:30");
    EXPECT_EQ(text("station"), "BENCH-7");
    EXPECT_EQ(text("serial"), "\xc3\x84-7\r");
    EXPECT_EQ(text("before"), "1.4");
    EXPECT_EQ(text("after"), "1.5");
    EXPECT_EQ(object->at("expected").kind, JsonValue::Null);
    EXPECT_EQ(text("outcome"), "passed");
    EXPECT_EQ(text("reason"), "");
    // The number is compared as it was written, so the rounding to one decimal is tested without
    // floating point.
    EXPECT_EQ(object->at("seconds").text, "33.3");
    EXPECT_EQ(object->at("restarts").text, "1");
    EXPECT_EQ(text("firmware"), "VexlorQ7N0.hex");
    EXPECT_EQ(text("sha256"), HASH);
    // The columns come in their order.
    size_t at = 0;
    for (const std::string &key : keys) {
        // Each search starts where the last key was found, so a key that comes too early is not
        // found. The quotes and the colon keep the pattern from matching a value.
        const size_t found = row.find("\"" + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
}

TEST(UnitReport, TimeIsLocalWithItsOffset)
{
    // tm counts years from 1900, and months and days of the year from 0, so January 1 is month 0,
    // day 1 and year day 0.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 1;
    local.tm_hour = 0;
    local.tm_min = 30;
    local.tm_sec = 5;
    local.tm_yday = 0;
    std::tm utc = local;
    // 2023-12-31 23:00 UTC is 00:30 the next day at +01:30: the year turns.
    utc.tm_year = 2023 - 1900;
    utc.tm_mon = 11;
    utc.tm_mday = 31;
    utc.tm_hour = 23;
    utc.tm_min = 0;
    utc.tm_yday = 364;
    // The year days alone, 0 and 364, would put local time almost a year behind. The later year
    // makes it one day ahead instead: 1440 minutes, less 1380 for 23:00, plus 30, gives 90.
    EXPECT_EQ(OffsetMinutes(local, utc), 90);
    EXPECT_EQ(OffsetMinutes(utc, local), -90);
    EXPECT_EQ(ReportTime(local, 90), "2024-01-01T00:30:05+01:30");
    EXPECT_EQ(ReportTime(local, -300), "2024-01-01T00:30:05-05:00");
    // No offset is written as +00:00, with a sign and not as Z.
    EXPECT_EQ(ReportTime(local, 0), "2024-01-01T00:30:05+00:00");
    std::tm sameDay = local;
    sameDay.tm_hour = 14;
    sameDay.tm_yday = 0;
    std::tm sameDayUtc = sameDay;
    sameDayUtc.tm_hour = 19;
    sameDayUtc.tm_min = 15;
    // 14:30 is minute 870 and 19:15 is minute 1155 of the same day, so the offset is -285 minutes.
    // It need not be a whole number of hours.
    EXPECT_EQ(OffsetMinutes(sameDay, sameDayUtc), -(4 * 60 + 45));
}

TEST(UnitReport, ChoosesCsvByTheNameAndKeepsOnlyTheFileName)
{
    // Only the ending counts, in either case. A bare csv has no dot and is a name, not an ending.
    EXPECT_TRUE(IsCsvName(u"line.csv"));
    EXPECT_TRUE(IsCsvName(u"C:\\reports\\LINE.CSV"));
    EXPECT_FALSE(IsCsvName(u"line.csv.txt"));
    EXPECT_FALSE(IsCsvName(u"csv"));
    EXPECT_FALSE(IsCsvName(u"line.jsonl"));
    // Both kinds of slash separate folders, whatever system the test runs on.
    EXPECT_EQ(FileNameOf(u"Z:\\fw\\VexlorQ7N0.hex"), u"VexlorQ7N0.hex");
    EXPECT_EQ(FileNameOf(u"/srv/fw/new.hex"), u"new.hex");
    EXPECT_EQ(FileNameOf(u"new.hex"), u"new.hex");
}

} // namespace
