// What q7n0-cli prints for programs (JSON lines) and people (the bar).
#include "cli_output.h"

#include "utf8_text.h"

#include <gtest/gtest.h>

namespace {

// The events are compared as whole strings, so the order of the fields and the absence of spaces
// are fixed here along with the values.
TEST(CliOutput, JsonEventsHaveTheirFieldsAndStringsAsTheDeviceGivesThem)
{
    EXPECT_EQ(UnitEvent(u"Q7N0SIM1", UnitMode::Application, VersionNumbers{1, 12}),
              R"({"event":"unit","serial":"Q7N0SIM1","mode":"application","version":"1.12"})");
    // An unknown version is the bare word null, without quotes, so a reader can tell it from a
    // version text.
    EXPECT_EQ(UnitEvent(u"Q7N0SIM2", UnitMode::Update, std::nullopt),
              R"({"event":"unit","serial":"Q7N0SIM2","mode":"update","version":null})");
    // An ordinary literal, because a raw one would keep \xc3\x84 as eight characters. Those two
    // bytes are U+00C4 in UTF-8.
    EXPECT_EQ(ProgressEvent(u"\u00c4-7", "sending", 42),
              "{\"event\":\"progress\",\"serial\":\"\xc3\x84-7\",\"phase\":\"sending\",\"percent\":42}");
    UnitResult passed;
    passed.serial = u"A";
    passed.ok = true;
    passed.before = VersionNumbers{1, 4};
    passed.after = VersionNumbers{1, 5};
    passed.restarts = 1;
    // Seconds are printed with one decimal: 35.04 becomes 35.0, and the zero is kept.
    passed.seconds = 35.04;
    passed.sha256 = "ab12";
    // expected, reason and detail were not set, so their keys are left out altogether and not
    // written as null.
    EXPECT_EQ(ResultEvent(passed), R"({"event":"result","serial":"A","ok":true,"before":"1.4","after":"1.5",)"
                                   R"("restarts":1,"seconds":35.0,"sha256":"ab12"})");
    // A copy of the passed result, so before, after, restarts, seconds and sha256 stay as they
    // were and only the new keys change the line.
    UnitResult wrong = passed;
    wrong.ok = false;
    wrong.expected = VersionNumbers{1, 6};
    wrong.reason = REASON_WRONG_VERSION;
    wrong.detail = "the unit answers 1.5 after its restart, not 1.6";
    EXPECT_EQ(ResultEvent(wrong), R"({"event":"result","serial":"A","ok":false,"before":"1.4","after":"1.5",)"
                                  R"("expected":"1.6","reason":"wrong_version",)"
                                  R"("detail":"the unit answers 1.5 after its restart, not 1.6",)"
                                  R"("restarts":1,"seconds":35.0,"sha256":"ab12"})");
    // A skipped unit has ok false as well as skipped true, so a reader must look at skipped before
    // it counts a failure. before and after stay as null, while the empty sha256 drops out.
    UnitResult skipped;
    skipped.serial = u"B";
    skipped.skipped = true;
    skipped.reason = REASON_INTERRUPTED;
    EXPECT_EQ(ResultEvent(skipped), R"({"event":"result","serial":"B","ok":false,"skipped":true,"before":null,)"
                                    R"("after":null,"reason":"interrupted","restarts":0,"seconds":0.0})");
    EXPECT_EQ(ErrorEvent(4, "several units"), R"({"event":"error","code":4,"message":"several units"})");
    // Three of the four arguments are 1, so this line pins only the place of the first one, the
    // updated count.
    EXPECT_EQ(SummaryEvent(2, 1, 1, 1), R"({"event":"summary","updated":2,"failed":1,"skipped":1,"exit":1})");
    EXPECT_EQ(ListSummaryEvent(0, 0), R"({"event":"summary","units":0,"exit":0})");
}

// 1.12 and 11.2 are two versions; each number is 0 to 255.
TEST(CliOutput, VersionsAreMajorDotMinor)
{
    // Without the dot both versions would read 112, so the separator is what keeps them apart.
    EXPECT_EQ(VersionName(VersionNumbers{1, 12}), "1.12");
    EXPECT_EQ(VersionName(VersionNumbers{11, 2}), "11.2");
    EXPECT_EQ(VersionName(std::nullopt), "none");
    struct Case {
        const char16_t *text;
        UnitVersion version;
    };
    // Both parts must be there and nothing may follow them: 15, 1. and .5 lack a part, and 1.5.1
    // has one too many. 255 is the last value taken and 256 the first refused.
    const Case cases[] = {
        {u"1.5", VersionNumbers{1, 5}}, {u"0.0", VersionNumbers{0, 0}}, {u"255.255", VersionNumbers{255, 255}},
        {u"256.0", std::nullopt},       {u"15", std::nullopt},          {u"1.", std::nullopt},
        {u".5", std::nullopt},          {u"1.5.1", std::nullopt},       {u"a.b", std::nullopt},
        {u"-1.5", std::nullopt},
    };
    for (const Case &c : cases) {
        // Adds the row's text to a failure message, since the loop runs the same check for each
        // row.
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        EXPECT_EQ(ParseVersion(c.text), c.version);
    }
}

// What a device sends never steers the terminal: a serial that would
// retitle the window, clear the screen and forge a line prints inert.
TEST(CliOutput, PrintableTextShowsControlCharactersAsEscapes)
{
    // Besides the codes below 0x20 it holds 0x7f and U+009b, a control character above ASCII that
    // some terminals take as the start of a sequence. A check for codes below 0x20 alone would let
    // both through.
    const std::u16string hostile = u"\x1b]0;owned\x07\x1b[2J\r\nFAKE: updated to 99\x7f\u009b";
    // The doubled backslashes stand for one each: the output holds the four visible characters
    // \x1b in place of the one ESC character.
    EXPECT_EQ(PrintableText(hostile), "\\x1b]0;owned\\x07\\x1b[2J\\x0d\\x0aFAKE: updated to 99\\x7f\\x9b");
    EXPECT_EQ(PrintableText(u"\u00c4-7 \u65e5"), "\xc3\x84-7 \xe6\x97\xa5");
    EXPECT_EQ(JsonString(u"\x1b[2J\x7f"), R"("\u001b[2J\u007f")");
}

TEST(CliOutput, StringsAreEscapedAndUtf8)
{
    struct Case {
        std::u16string text;
        const char *json;
    };
    // The literal with \x9f is split before the e, because a hex escape takes as many hex digits
    // as follow and would read 9fe. U+1F600 is a surrogate pair in UTF-16 and must come out as one
    // four-byte sequence. Half a pair has no UTF-8 form, so U+FFFD replaces it.
    const Case cases[] = {
        {u"plain", R"("plain")"},
        {u"quote \" backslash \\", R"("quote \" backslash \\")"},
        {u"line\nbreak\ttab\x01", R"("line\nbreak\ttab\u0001")"},
        {u"Gr\u00fc\u00dfe \u65e5\u672c", "\"Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac\""},
        {u"\U0001F600", "\"\xf0\x9f\x98\x80\""},
        {std::u16string(1, char16_t(0xD800)), "\"\xef\xbf\xbd\""}, // a lone surrogate
    };
    for (const Case &c : cases)
        EXPECT_EQ(JsonString(c.text), c.json);
}

TEST(CliOutput, ProgressBarShowsPercentAndTimeLeft)
{
    // Half of ten cells is five, and 72 seconds are 1:12. A time of -1 drops the "left" part,
    // while 0 is a real time and prints 0:00.
    EXPECT_EQ(ProgressBar(50, 72, 10), "[#####.....]  50%  1:12 left");
    EXPECT_EQ(ProgressBar(0, -1, 4), "[....]   0%");
    EXPECT_EQ(ProgressBar(100, 0, 4), "[####] 100%  0:00 left");
    EXPECT_EQ(ProgressBar(140, -1, 4), "[####] 100%"); // clamped
}

} // namespace
