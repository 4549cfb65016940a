// Reading the simulated device's settings file.
#include <gtest/gtest.h>

#include "sim_settings.h"

namespace {

using namespace std::chrono_literals;

// Feeds one text in which nearly every line sets a different field and checks each field of the
// result. A new setting needs a line in the text and an expectation below. Inserting a line above
// the two unit lines also shifts the line numbers expected at the end.
TEST(SimSettings, ReadsEverySetting)
{
    // The text also varies the spelling that the parser has to accept: a comment line, a CRLF
    // ending whose \r must not become part of the 0, hexadecimal in lower case, a note after a
    // semicolon, and a list with and without spaces after its commas. The last argument is the
    // folder from which relative paths are taken.
    const auto parse = ParseSimSettings("# a comment\n"
                                        "attached = 0\r\n"
                                        "vendor_id = 0x12cf\n"
                                        "product_id = 0x600C   ; wrong model\n"
                                        "start_mode = update\n"
                                        "version = 2.13\n"
                                        "leave_ms = 7\n"
                                        "collection_gap_ms = 8\n"
                                        "absent_ms = 9\n"
                                        "reply_ms = 10\n"
                                        "read_timeout_ms = 11\n"
                                        "input_reports = 0\n"
                                        "never_return_after_enter_update = 1\n"
                                        "never_return_after_command3 = 1\n"
                                        "keep_old_application = 1\n"
                                        "late_answer_ms = 1000\n"
                                        "lose_data_collection_after = 12\n"
                                        "silent_version_queries = 13\n"
                                        "drop_packets = 1, 5,9\n"
                                        "refuse_packets = 40\n"
                                        "refuse_header = 1\n"
                                        "refuse_enter_update = 2\n"
                                        "power_loss_after = 14\n"
                                        "log = logs/sim.log\n"
                                        "image = /abs/image.bin\n"
                                        "state = kept/state.bin\n"
                                        "serial = SN-0042/b\n"
                                        "unit = units/second.ini\n"
                                        "unit = /abs/third.ini\n",
                                        "/base");
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();
    const SimSettings &s = parse.settings;
    EXPECT_FALSE(s.attached);
    EXPECT_EQ(s.vendorId, 0x12CF);
    EXPECT_EQ(s.productId, 0x600C);
    EXPECT_EQ(s.startMode, DeviceMode::Update);
    EXPECT_EQ(s.version.major, 2);
    EXPECT_EQ(s.version.minor, 13);
    EXPECT_EQ(s.leaveDelay, 7ms);
    EXPECT_EQ(s.collectionGap, 8ms);
    EXPECT_EQ(s.absentTime, 9ms);
    EXPECT_EQ(s.replyDelay, 10ms);
    EXPECT_EQ(s.readTimeout, 11ms);
    EXPECT_FALSE(s.inputReports);
    EXPECT_TRUE(s.neverReturnAfterEnterUpdate);
    EXPECT_TRUE(s.neverReturnAfterCommand3);
    EXPECT_TRUE(s.keepOldApplication);
    EXPECT_EQ(s.lateAnswer, 1000ms);
    EXPECT_EQ(s.loseDataCollectionAfter, 12u);
    EXPECT_EQ(s.silentVersionQueries, 13u);
    EXPECT_EQ(s.dropPackets, (std::vector<uint32_t>{1, 5, 9}));
    EXPECT_EQ(s.refusePackets, (std::vector<uint32_t>{40}));
    EXPECT_TRUE(s.refuseHeader);
    EXPECT_EQ(s.refuseEnterUpdate, 2u);
    // The relative log path is joined to /base, while the absolute image path below is kept as it
    // stands.
    EXPECT_EQ(s.logPath, std::filesystem::path("/base/logs/sim.log"));
    EXPECT_EQ(s.imagePath, std::filesystem::path("/abs/image.bin"));
    EXPECT_EQ(s.powerLossAfter, 14u);
    EXPECT_EQ(s.statePath, std::filesystem::path("/base/kept/state.bin"));
    EXPECT_EQ(s.serial, u"SN-0042/b");
    // This has to be an ASSERT, because the lines below index both entries. The expected numbers
    // 28 and 29 count from 1 and include the comment line at the top.
    ASSERT_EQ(parse.unitFiles.size(), 2u);
    EXPECT_EQ(parse.unitFiles[0].path, std::filesystem::path("/base/units/second.ini"));
    EXPECT_EQ(parse.unitFiles[0].lineNumber, 28u);
    EXPECT_EQ(parse.unitFiles[1].path, std::filesystem::path("/abs/third.ini"));
    EXPECT_EQ(parse.unitFiles[1].lineNumber, 29u);
}

TEST(SimSettings, ReportsBadLinesAndKeepsTheDefaults)
{
    struct Case {
        const char *line;
        const char *error;
    };
    // Several values lie just past a limit: 256 does not fit a byte and 0x10000 does not fit 16
    // bits. Others are only partly valid, such as 5ms or 1,,2, and must be refused whole rather
    // than read up to the first bad character.
    const Case cases[] = {
        {"no equals sign", "line 1: no '=' in \"no equals sign\""},
        {"colour = blue", "line 1: unknown setting \"colour\""},
        {"version = 1", "line 1: bad value \"1\" for version"},
        {"version = 256.0", "line 1: bad value \"256.0\" for version"},
        {"product_id = 0x10000", "line 1: bad value \"0x10000\" for product_id"},
        {"attached = 2", "line 1: bad value \"2\" for attached"},
        {"leave_ms = -5", "line 1: bad value \"-5\" for leave_ms"},
        {"leave_ms = 5ms", "line 1: bad value \"5ms\" for leave_ms"},
        {"start_mode = bootloader", "line 1: bad value \"bootloader\" for start_mode"},
        {"drop_packets = 1,,2", "line 1: bad value \"1,,2\" for drop_packets"},
        {"log =", "line 1: bad value \"\" for log"},
        {"serial =", "line 1: bad value \"\" for serial"},
        {"serial = \\x00A", "line 1: bad value \"\\x00A\" for serial"},
        {"unit =", "line 1: bad value \"\" for unit"},
    };
    // Comparing with a freshly built object keeps this test valid when a default value changes.
    const SimSettings defaults;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto parse = ParseSimSettings(c.line, "/base");
        // A failed ASSERT leaves the whole test, not just this round, so the remaining cases are
        // then not tried. It guards the access to errors[0] below.
        ASSERT_EQ(parse.errors.size(), 1u);
        EXPECT_EQ(parse.errors[0], c.error);
        EXPECT_EQ(parse.settings.version.major, defaults.version.major);
        EXPECT_EQ(parse.settings.productId, defaults.productId);
        EXPECT_EQ(parse.settings.attached, defaults.attached);
        EXPECT_EQ(parse.settings.leaveDelay, defaults.leaveDelay);
        // For the case 1,,2 this shows that the leading 1 is not left behind in the list when the
        // value is refused.
        EXPECT_TRUE(parse.settings.dropPackets.empty());
        EXPECT_TRUE(parse.settings.logPath.empty());
        EXPECT_TRUE(parse.settings.serial.empty());
        EXPECT_TRUE(parse.unitFiles.empty());
    }
}

// A serial is any text a USB string descriptor can hold: UTF-8 in the file,
// escapes for what a line cannot carry, up to 126 UTF-16 units.
TEST(SimSettings, ReadsSerialsAsTheDeviceGivesThem)
{
    struct Case {
        std::string text;
        std::optional<std::u16string> serial; // none: refused
    };
    const Case cases[] = {
        {"Q7N0SIM00000001", u"Q7N0SIM00000001"},
        {"A B", u"A B"},
        {"\xC3\x84-7", u"\u00C4-7"},
        {"\xE2\x98\x83 \xF0\x9F\x94\x8C", u"\u2603 \U0001F50C"},
        {"\\x1b]0\\x3btitle\\x07\\x1b[2J\\r\\n", std::nullopt}, // \r and \n are not escapes
        {"\\x1b]0\\x3btitle\\x07\\x1b[2J\\x0d\\x0aFAKE: updated to 99",
         u"\x1b]0;title\x07\x1b[2J\r\nFAKE: updated to 99"},
        {"\\u00c4\\u2603\\ud800", std::u16string(u"\u00C4\u2603") + char16_t(0xD800)}, // any unit, even alone
        {"back\\\\slash", u"back\\slash"},
        {"\\x20padded\\x20", u" padded "},
        {"\\x1", std::nullopt},
        {"\\xzz", std::nullopt},
        {"\\u12", std::nullopt},
        {"\\q", std::nullopt},
        {"trailing\\", std::nullopt},
        {"\\x00", std::nullopt},
        {"\xC3", std::nullopt},         // a sequence cut short
        {"\xC0\xAF", std::nullopt},     // overlong
        {"\xED\xA0\x80", std::nullopt}, // a surrogate spelled in UTF-8
        {std::string(SIM_SERIAL_MAX_CHARS, '7'), std::u16string(SIM_SERIAL_MAX_CHARS, u'7')},
        {std::string(SIM_SERIAL_MAX_CHARS + 1, '7'), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parse = ParseSimSettings("serial = " + c.text, "/base");
        // Both directions are checked: a case with a serial must give no error, and a case without
        // one must give at least one.
        EXPECT_EQ(parse.errors.empty(), c.serial.has_value());
        // For a refused text the expected value is the empty string, so no part read before the
        // bad character may remain.
        EXPECT_EQ(parse.settings.serial, c.serial.value_or(u""));
        if (c.serial) { // the log's spelling reads back as the same serial, with no space in it
            // The lone unit 0xD800 can only make this round trip as an escape, since the table
            // above has its UTF-8 spelling refused.
            EXPECT_EQ(ParseSerialText(SerialText(*c.serial)), c.serial) << SerialText(*c.serial);
        }
    }
    // 126 units that take more bytes in UTF-8 than in UTF-16 still fit.
    std::string wide;
    // Each round adds three bytes but one UTF-16 unit, so 126 rounds make 378 bytes against 252 in
    // UTF-16. A limit that counted bytes would refuse this text.
    for (std::size_t index = 0; index < SIM_SERIAL_MAX_CHARS; ++index)
        wide += "\xE2\x98\x83";
    EXPECT_EQ(ParseSerialText(wide), std::u16string(SIM_SERIAL_MAX_CHARS, u'\u2603'));
    // The control character, the space and the non-ASCII letter each become \x with two lower-case
    // hex digits, and the backslash is doubled so that it cannot be read back as the start of an
    // escape.
    EXPECT_EQ(SerialText(u"\x1b \u00C4\\"), "\\x1b\\x20\\xc4\\\\");
}

TEST(SimSettings, CountsLinesForErrors)
{
    const auto parse = ParseSimSettings("version = 1.2\n\n# note\nbogus = 1\n", "/base");
    ASSERT_EQ(parse.errors.size(), 1u);
    EXPECT_EQ(parse.errors[0], "line 4: unknown setting \"bogus\"");
    EXPECT_EQ(parse.settings.version.minor, 2);
}

} // namespace
