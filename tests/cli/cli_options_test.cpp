// The command line of q7n0-cli: what each command takes, and every way a
// line is refused (exit 2 with the usage line).
#include "cli_options.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::u16string> Words(std::initializer_list<const char16_t *> words)
{
    return std::vector<std::u16string>(words.begin(), words.end());
}

TEST(CliOptions, TakesEachCommandWithItsOptions)
{
    const CliParse update = ParseCommandLine(Words({u"update", u"--firmware", u"new.hex", u"--serial", u"Q7N0SIM2",
                                                    u"--wait", u"30", u"--retries", u"0", u"--json", u"--log",
                                                    u"support.log"}));
    ASSERT_TRUE(update.options) << update.error;
    const CliOptions &o = *update.options;
    EXPECT_EQ(o.command, CliCommand::Update);
    EXPECT_EQ(o.firmware, u"new.hex");
    EXPECT_EQ(o.serial, u"Q7N0SIM2");
    EXPECT_EQ(o.waitSeconds, 30);
    EXPECT_EQ(o.retries, 0);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.logPath, u"support.log");
    EXPECT_FALSE(o.all);

    const CliParse defaults = ParseCommandLine(Words({u"update", u"--all"}));
    ASSERT_TRUE(defaults.options);
    EXPECT_TRUE(defaults.options->all);
    EXPECT_EQ(defaults.options->retries, 3);
    EXPECT_EQ(defaults.options->waitSeconds, 0);
    EXPECT_TRUE(defaults.options->firmware.empty());

    EXPECT_EQ(ParseCommandLine(Words({u"list", u"--json"})).options->command, CliCommand::List);
    EXPECT_EQ(ParseCommandLine(Words({u"version", u"--serial", u"A"})).options->command, CliCommand::Version);
    EXPECT_EQ(ParseCommandLine(Words({u"update", u"--help"})).options->command, CliCommand::Help);
    EXPECT_EQ(ParseCommandLine(Words({u"--version"})).options->command, CliCommand::ProgramVersion);
}

TEST(CliOptions, RefusesWhatItDoesNotKnow)
{
    struct Case {
        std::vector<std::u16string> words;
        const char *error;
    };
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
    };
    for (const Case &c : cases) {
        const CliParse parse = ParseCommandLine(c.words);
        EXPECT_FALSE(parse.options) << c.error;
        EXPECT_EQ(parse.error, c.error);
    }
}

} // namespace
