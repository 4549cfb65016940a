// The command line of q7n0-cli: what each command takes, and every way a
// line is refused (exit 2 with the usage line).
#include "cli_options.h"

#include <gtest/gtest.h>

namespace {

// Takes pointers so that rows read as plain literals. Each one is turned into a string the vector
// owns, ending at the literal's first NUL. Values built at run time go in through c_str() or
// through a braced list of strings, as the --sha256 rows do.
std::vector<std::u16string> Words(std::initializer_list<const char16_t *> words)
{
    return std::vector<std::u16string>(words.begin(), words.end());
}

// Parses one line with many options set, then a line that leaves them out, then lines where only
// the command matters. A refused line has no options, so the blocks that read several fields stop
// first if parsing failed.
TEST(CliOptions, TakesEachCommandWithItsOptions)
{
    const CliParse update = ParseCommandLine(Words({u"update", u"--firmware", u"new.hex", u"--serial", u"Q7N0SIM2",
                                                    u"--wait", u"30", u"--retries", u"0", u"--json", u"--log",
                                                    u"support.log"}));
    // ASSERT, not EXPECT, because the next line dereferences the optional. On a failure the
    // parser's own message is printed.
    ASSERT_TRUE(update.options) << update.error;
    const CliOptions &o = *update.options;
    EXPECT_EQ(o.command, CliCommand::Update);
    EXPECT_EQ(o.firmware, u"new.hex");
    EXPECT_EQ(o.serial, u"Q7N0SIM2");
    EXPECT_EQ(o.waitSeconds, 30);
    // The zero is given on the line, so it must be kept and not be taken for a missing value,
    // which would read 3 as in the defaults below.
    EXPECT_EQ(o.retries, 0);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.logPath, u"support.log");
    EXPECT_FALSE(o.all);

    // An update line without --firmware still parses. The path is just left empty, so code that
    // uses the options has to handle an empty one.
    const CliParse defaults = ParseCommandLine(Words({u"update", u"--all"}));
    ASSERT_TRUE(defaults.options);
    EXPECT_TRUE(defaults.options->all);
    EXPECT_EQ(defaults.options->retries, 3);
    EXPECT_EQ(defaults.options->waitSeconds, 0);
    EXPECT_TRUE(defaults.options->firmware.empty());

    EXPECT_EQ(ParseCommandLine(Words({u"list", u"--json"})).options->command, CliCommand::List);
    EXPECT_EQ(ParseCommandLine(Words({u"version", u"--serial", u"A"})).options->command, CliCommand::Version);
    // --help wins over the command it follows. --version as the first word is a command of its own
    // and differs from the word version, which asks for CliCommand::Version.
    EXPECT_EQ(ParseCommandLine(Words({u"update", u"--help"})).options->command, CliCommand::Help);
    EXPECT_EQ(ParseCommandLine(Words({u"--version"})).options->command, CliCommand::ProgramVersion);
}

TEST(CliOptions, RefusesWhatItDoesNotKnow)
{
    // One refused line and the whole message it must give. The texts are compared in full, so a
    // changed wording in the parser needs the same change here.
    struct Case {
        std::vector<std::u16string> words;
        std::string error;
    };
    // The numeric rows sit just outside the limits: 101 for --retries, 0 and 17 around the 1 to 16
    // of --jobs, 0 for --count. 99999999999 does not fit 32 bits and must be refused, not wrapped
    // into range. The --sha256 rows miss the 64 digits by one on either side, then have 64
    // characters with g as the last. An empty value counts as no value.
    const Case cases[] = {
        {{}, "no command"},
        {Words({u"flash"}), "unknown command \"flash\""},
        {Words({u"update", u"--force"}), "unknown option \"--force\" for update"},
        {Words({u"list", u"--serial", u"A"}), "unknown option \"--serial\" for list"},
        {Words({u"version", u"--all"}), "unknown option \"--all\" for version"},
        {Words({u"update", u"--serial"}), "--serial needs a value"},
        {Words({u"update", u"--firmware", u""}), "--firmware needs a value"},
        {Words({u"update", u"--wait", u"soon"}), "--wait needs a whole number, not \"soon\""},
        {Words({u"update", u"--wait", u"-1"}), "--wait needs a whole number, not \"-1\""},
        {Words({u"update", u"--retries", u"101"}), "--retries needs a whole number, not \"101\""},
        {Words({u"update", u"--retries", u"99999999999"}), "--retries needs a whole number, not \"99999999999\""},
        {Words({u"update", u"--json", u"--json"}), "--json given twice"},
        {Words({u"update", u"--serial", u"A", u"--all"}), "--serial and --all exclude each other"},
        {Words({u"update", u"--all", u"--jobs", u"0"}), "--jobs needs a number from 1 to 16, not \"0\""},
        {Words({u"update", u"--all", u"--jobs", u"17"}), "--jobs needs a number from 1 to 16, not \"17\""},
        {Words({u"update", u"--jobs", u"4"}), "--jobs needs --all"},
        {Words({u"update", u"--serial", u"A", u"--jobs", u"2"}), "--jobs needs --all"},
        {{u"update", u"--sha256", std::u16string(63, u'a')},
         "--sha256 needs 64 hexadecimal digits, not \"" + std::string(63, 'a') + "\""},
        {{u"update", u"--sha256", std::u16string(65, u'a')},
         "--sha256 needs 64 hexadecimal digits, not \"" + std::string(65, 'a') + "\""},
        {{u"update", u"--sha256", std::u16string(63, u'a') + u"g"},
         "--sha256 needs 64 hexadecimal digits, not \"" + std::string(63, 'a') + "g\""},
        {Words({u"update", u"--report"}), "--report needs a value"},
        {Words({u"station", u"--count", u"0"}), "--count needs a whole number from 1, not \"0\""},
        {Words({u"station", u"--serial", u"A"}), "unknown option \"--serial\" for station"},
        {Words({u"station", u"--all"}), "unknown option \"--all\" for station"},
        {Words({u"update", u"--count", u"3"}), "unknown option \"--count\" for update"},
        {Words({u"station", u"--supervised"}), "unknown option \"--supervised\" for station"},
        {Words({u"update", u"--supervised", u"--json"}), "--supervised needs --serial and --json"},
        {Words({u"update", u"--supervised", u"--serial", u"A"}), "--supervised needs --serial and --json"},
    };
    // The checks are EXPECTs, so one wrong row does not hide the rows after it. The expected
    // message serves as the row's label.
    for (const Case &c : cases) {
        const CliParse parse = ParseCommandLine(c.words);
        EXPECT_FALSE(parse.options) << c.error;
        EXPECT_EQ(parse.error, c.error);
    }
}

// The accepted side of the limits and pairings that the refusal table tests: 16 jobs, 64 digits,
// --jobs together with --all, and --supervised together with --serial and --json.
TEST(CliOptions, TakesTheProductionLineOptions)
{
    // Sixteen digits four times over, in upper and lower case by turns, which makes the 64 that
    // --sha256 asks for.
    const std::u16string upper = u"0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef";
    const CliParse update = ParseCommandLine(
        Words({u"update", u"--all", u"--jobs", u"16", u"--sha256", upper.c_str(), u"--report", u"line.csv"}));
    ASSERT_TRUE(update.options) << update.error;
    EXPECT_EQ(update.options->jobs, 16);
    // The digits come back in lower case whatever was typed, so the value can be compared as text
    // with another lower case hash.
    EXPECT_EQ(update.options->sha256, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(update.options->reportPath, u"line.csv");
    // Without --jobs an update of all units runs with one job, not with zero.
    EXPECT_EQ(ParseCommandLine(Words({u"update", u"--all"})).options->jobs, 1);

    const CliParse station = ParseCommandLine(Words({u"station", u"--firmware", u"new.hex", u"--expect-version",
                                                     u"1.5", u"--jobs", u"8", u"--count", u"3", u"--report",
                                                     u"line.jsonl", u"--json", u"--log", u"station.log"}));
    ASSERT_TRUE(station.options) << station.error;
    const CliOptions &o = *station.options;
    EXPECT_EQ(o.command, CliCommand::Station);
    EXPECT_EQ(o.firmware, u"new.hex");
    // The text 1.5 is already split into major 1 and minor 5. The outer parentheses are needed:
    // the preprocessor does not see braces as grouping and would cut the macro's argument at the
    // comma.
    EXPECT_EQ(o.expectVersion, (VersionNumbers{1, 5}));
    EXPECT_EQ(o.jobs, 8);
    EXPECT_EQ(o.count, 3);
    EXPECT_EQ(o.reportPath, u"line.jsonl");
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.logPath, u"station.log");
    // Without --count the station runs until Ctrl+C; --jobs needs no --all there.
    const CliParse plain = ParseCommandLine(Words({u"station", u"--jobs", u"2"}));
    ASSERT_TRUE(plain.options) << plain.error;
    // Zero is free to mean "no limit" because --count 0 itself is refused on the command line.
    EXPECT_EQ(plain.options->count, 0);

    // The pairing rule looks at the whole line: --supervised comes last here, after the two
    // options it needs, and in the refused rows it comes first.
    const CliParse child = ParseCommandLine(Words({u"update", u"--serial", u"A", u"--json", u"--supervised"}));
    ASSERT_TRUE(child.options) << child.error;
    EXPECT_TRUE(child.options->supervised);
}

} // namespace
