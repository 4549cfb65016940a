// What the parent of a run with a process per unit reads back from its
// children: every result field survives the trip, and a line that is not
// one of ours is read as nothing.
#include "child_lines.h"

#include <gtest/gtest.h>

namespace {

TEST(ChildLines, AResultSurvivesTheTripFieldByField)
{
    UnitResult result;
    // Mixes what a JSON string must escape (quote, backslash, a control character) with text
    // outside ASCII, including a character that takes a surrogate pair in UTF-16. The \x01 stands
    // last because a hex escape takes in every hex digit after it.
    result.serial = u"A\"\\\u00c4\u2603\U0001F600\x01";
    result.ok = false;
    result.reason = REASON_WRONG_VERSION;
    result.detail = "the unit answers 1.5 after its restart, not 1.6";
    result.before = VersionNumbers{1, 4};
    result.after = VersionNumbers{1, 5};
    result.expected = VersionNumbers{1, 6};
    result.restarts = 2;
    result.seconds = 41.26;
    result.sha256 = std::string(64, 'e');
    const ChildLine read = ReadChildLine(ResultEvent(result));
    ASSERT_EQ(read.kind, ChildLine::Result);
    // Writing the result that was read once more compares all the fields ResultEvent writes in one
    // step. A field it left out would be missing on both sides and go unnoticed, so the serial is
    // also compared directly.
    EXPECT_EQ(ResultEvent(read.result), ResultEvent(result));
    EXPECT_EQ(read.result.serial, result.serial);

    // The second result leaves the versions, reason and hash at their defaults, so unset fields
    // have to make the trip as well.
    UnitResult skipped;
    skipped.serial = u"B";
    skipped.ok = true;
    skipped.skipped = true;
    skipped.detail = "runs 1.5 already";
    const ChildLine again = ReadChildLine(ResultEvent(skipped));
    EXPECT_TRUE(again.result.skipped && again.result.ok);
    EXPECT_EQ(ResultEvent(again.result), ResultEvent(skipped));
}

TEST(ChildLines, TellsTheKindsApart)
{
    const ChildLine progress = ReadChildLine(ProgressEvent(u"A", "sending", 42));
    EXPECT_EQ(progress.kind, ChildLine::Progress);
    EXPECT_EQ(progress.phase, "sending");
    EXPECT_EQ(progress.percent, 42);
    const ChildLine error = ReadChildLine(ErrorEvent(3, "no unit with serial A"));
    EXPECT_EQ(error.kind, ChildLine::Error);
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.message, "no unit with serial A");
    EXPECT_TRUE(ReadChildLine(InterruptAnswerEvent(true)).refused);
    EXPECT_FALSE(ReadChildLine(InterruptAnswerEvent(false)).refused);
    EXPECT_EQ(ReadChildLine(SummaryEvent(1, 0, 0, 0)).kind, ChildLine::Summary);
}

TEST(ChildLines, ReadsNothingFromWhatIsNotOneFlatObject)
{
    // Most lines start like a real result, so a reader that stops at the event name would accept
    // them. The faults include half a surrogate pair, a pair in the wrong order, an escape JSON
    // does not have, and a raw tab, which the compiler makes of the single-backslash \t.
    const char *lines[] = {
        "",
        "wine: Unhandled page fault",
        "{\"event\":\"result\"",
        "{\"event\":\"result\"} trailing",
        "{\"event\":\"result\",\"nested\":{\"a\":1}}",
        "{\"event\":\"result\",\"list\":[1]}",
        "{\"event\":\"result\",\"serial\":\"\\ud800\"}",
        "{\"event\":\"result\",\"serial\":\"\\udc00\\ud800\"}",
        "{\"event\":\"result\",\"serial\":\"\\x41\"}",
        "{\"event\":\"result\",\"serial\":\"tab\there\"}",
        "{\"event\":\"result\",\"seconds\":-}",
        "{\"event\":\"result\",\"ok\":tru}",
        "{event:\"result\"}",
    };
    for (const char *line : lines)
        EXPECT_EQ(ReadChildLine(line).kind, ChildLine::Other) << line;
}

} // namespace
