// What q7n0-cli prints for programs (JSON lines) and people (the bar).
#include "cli_output.h"

#include <gtest/gtest.h>

namespace {

TEST(CliOutput, JsonEventsHaveTheirFieldsAndStringsAsTheDeviceGivesThem)
{
    EXPECT_EQ(UnitEvent(u"Q7N0SIM1", UnitMode::Application, u"12"),
              R"({"event":"unit","serial":"Q7N0SIM1","mode":"application","version":"12"})");
    EXPECT_EQ(UnitEvent(u"Q7N0SIM2", UnitMode::Update, std::nullopt),
              R"({"event":"unit","serial":"Q7N0SIM2","mode":"update","version":null})");
    EXPECT_EQ(ProgressEvent(u"A", "sending", 42), R"({"event":"progress","serial":"A","phase":"sending","percent":42})");
    EXPECT_EQ(ResultEvent(u"A", true, u"10", u"12", 1, 35.04),
              R"({"event":"result","serial":"A","ok":true,"before":"10","after":"12","restarts":1,"seconds":35.0})");
    EXPECT_EQ(ResultEvent(u"A", false, std::nullopt, std::nullopt, 3, 2),
              R"({"event":"result","serial":"A","ok":false,"before":null,"after":null,"restarts":3,"seconds":2.0})");
    EXPECT_EQ(ErrorEvent(4, "several units"), R"({"event":"error","code":4,"message":"several units"})");
    EXPECT_EQ(SummaryEvent(2, 0, 0), R"({"event":"summary","updated":2,"failed":0,"exit":0})");
}

TEST(CliOutput, StringsAreEscapedAndUtf8)
{
    struct Case {
        std::u16string text;
        const char *json;
    };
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
    EXPECT_EQ(ProgressBar(50, 72, 10), "[#####.....]  50%  1:12 left");
    EXPECT_EQ(ProgressBar(0, -1, 4), "[....]   0%");
    EXPECT_EQ(ProgressBar(100, 0, 4), "[####] 100%  0:00 left");
    EXPECT_EQ(ProgressBar(140, -1, 4), "[####] 100%"); // clamped
}

} // namespace
