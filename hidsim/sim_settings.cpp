/*
 * Turns the text of a settings file into SimSettings, line by line. A table maps each key to a
 * reader built on the small parsers below; these answer false for text they do not take and change
 * their target only once the whole value has been read, so a bad line costs only itself.
 * LoadSimSettings goes through ReadSimSettingsFile, which parses the text first and then applies
 * the state file. The serial parser and its printer are a pair: what one prints the other must
 * read back unchanged.
 */
#include "sim_settings.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>

#include "utf8_text.h"

#include "device_state_file.h"
#include "whole_file.h"

namespace {

// Takes '\r' as blank too, so a file with CRLF line ends reads the same. The result is a view into
// `text` and lasts no longer than it.
std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Decimal, or hexadecimal after 0x; the whole text must be the number.
bool ParseNumber(std::string_view text, uint64_t maximum, uint64_t &value)
{
    int base = 10;
    // Needs a digit after the prefix: a bare "0x" stays decimal and fails at the 'x'. "0x1F" gives
    // 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    // from_chars stops at the first character that is no digit, so the end has to be compared too,
    // or "12ms" would pass as 12. Empty text, a sign and a number past 64 bits come back as
    // errors.
    if (error != std::errc() || end != text.data() + text.size() || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

// `maximum` must fit in Number, as the cast would silently cut a larger value.
template <typename Number>
bool ParseInto(std::string_view text, uint64_t maximum, Number &target)
{
    uint64_t value = 0;
    if (!ParseNumber(text, maximum, value))
        return false;
    target = static_cast<Number>(value);
    return true;
}

bool ParseBool(std::string_view text, bool &target) { return ParseInto(text, 1, target); }

bool ParseMilliseconds(std::string_view text, SimTime &target)
{
    uint64_t value = 0;
    if (!ParseNumber(text, 24ull * 3600 * 1000, value))
        return false;
    target = std::chrono::milliseconds(value);
    return true;
}

// "1.4": major 1, minor 4 (the updater shows them as "14").
bool ParseVersion(std::string_view text, FirmwareVersion &target)
{
    const auto dot = text.find('.');
    if (dot == std::string_view::npos)
        return false;
    FirmwareVersion version;
    // The split is at the first dot, so "1.2.3" leaves "2.3" for the minor number and is refused.
    // Both halves go into a local, so a bad minor number does not leave a new major one behind.
    if (!ParseInto(Trim(text.substr(0, dot)), 255, version.major) ||
        !ParseInto(Trim(text.substr(dot + 1)), 255, version.minor))
        return false;
    target = version;
    return true;
}

bool ParseMode(std::string_view text, DeviceMode &target)
{
    if (text == "application")
        target = DeviceMode::Application;
    else if (text == "update")
        target = DeviceMode::Update;
    else
        return false;
    return true;
}

// "3, 7, 12": packet numbers; an empty value means none.
bool ParseNumberList(std::string_view text, std::vector<uint32_t> &target)
{
    std::vector<uint32_t> numbers;
    // A comma at the very end is accepted, as nothing is left after it; "3,,7" fails, because the
    // empty item between the commas is no number.
    while (!Trim(text).empty()) {
        const auto comma = text.find(',');
        uint32_t number = 0;
        if (!ParseInto(Trim(text.substr(0, comma)), UINT32_MAX, number))
            return false;
        numbers.push_back(number);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    target = std::move(numbers);
    return true;
}

bool ParseSerial(std::string_view text, std::u16string &target)
{
    auto serial = ParseSerialText(text);
    if (!serial)
        return false;
    target = std::move(*serial);
    return true;
}

// The value of `digits` hex digits at the start of `text`, or nothing.
std::optional<char16_t> HexUnit(std::string_view text, std::size_t digits)
{
    uint16_t value = 0;
    if (text.size() < digits)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + digits, value, 16);
    // A digit run that ends early, as in "4g", is refused rather than taken as 4.
    if (error != std::errc() || end != text.data() + digits)
        return std::nullopt;
    return static_cast<char16_t>(value);
}

bool ParsePlug(std::string_view text, std::vector<PlugInterval> &target)
{
    auto intervals = ParsePlugIntervals(text);
    if (!intervals)
        return false;
    target = std::move(*intervals);
    return true;
}

} // namespace

// Gives stretches in rising order with a gap between each and the next; only the last may lack an
// end. "0-1000, 2000-" gives 0 to 1000 ms and then 2000 ms on without end. Empty text and a
// trailing comma are refused, since each leaves an item without a dash.
std::optional<std::vector<PlugInterval>> ParsePlugIntervals(std::string_view text)
{
    std::vector<PlugInterval> intervals;
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view item = Trim(text.substr(0, comma));
        const auto dash = item.find('-');
        // Nothing follows a stretch without an end.
        if (dash == std::string_view::npos || (!intervals.empty() && !intervals.back().until))
            return std::nullopt;
        PlugInterval interval;
        // `until` can be read here, as the test above has refused an earlier stretch without an
        // end. A start equal to that end is refused too: "0-1000, 1000-2000" does not pass.
        if (!ParseMilliseconds(Trim(item.substr(0, dash)), interval.from) ||
            (!intervals.empty() && interval.from <= *intervals.back().until))
            return std::nullopt;
        const std::string_view until = Trim(item.substr(dash + 1));
        if (!until.empty()) {
            SimTime end{};
            if (!ParseMilliseconds(until, end) || end <= interval.from)
                return std::nullopt;
            interval.until = end;
        }
        intervals.push_back(interval);
        if (comma == std::string_view::npos)
            return intervals;
        text.remove_prefix(comma + 1);
    }
}

// The plain runs between escapes are decoded as UTF-8 each, so that an escape
// never stands inside a multi-byte sequence.
std::optional<std::u16string> ParseSerialText(std::string_view text)
{
    std::u16string serial;
    while (!text.empty()) {
        const auto escape = text.find('\\');
        const auto plain = Utf8ToUtf16Strict(text.substr(0, escape));
        if (!plain)
            return std::nullopt;
        serial += *plain;
        if (escape == std::string_view::npos)
            break;
        text.remove_prefix(escape + 1);
        if (text.empty())
            return std::nullopt;
        const char kind = text.front();
        text.remove_prefix(1);
        if (kind == '\\') {
            serial += u'\\';
            continue;
        }
        const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : 0;
        const auto unit = digits != 0 ? HexUnit(text, digits) : std::nullopt;
        if (!unit)
            return std::nullopt;
        serial += *unit;
        // Exactly this many digits belong to the escape: `\x312` is '1' followed by a plain '2'.
        text.remove_prefix(digits);
    }
    // The limit counts decoded units, not characters of the text: `A\x31` is two. The NUL test
    // comes after decoding because `\x00` can bring one in.
    if (serial.empty() || serial.size() > SIM_SERIAL_MAX_CHARS || serial.find(u'\0') != std::u16string::npos)
        return std::nullopt;
    return serial;
}

std::string SerialText(const std::u16string &serial)
{
    std::string text;
    for (const char16_t unit : serial) {
        char escaped[8];
        if (unit > u' ' && unit <= u'~' && unit != u'\\')
            text += static_cast<char>(unit);
        else if (unit == u'\\')
            text += "\\\\";
        else {
            std::snprintf(escaped, sizeof escaped, unit <= 0xFF ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(unit));
            text += escaped;
        }
    }
    return text;
}

SettingsParse ParseSimSettings(std::string_view text, const std::filesystem::path &baseFolder)
{
    SettingsParse result;
    // The readers below hold references to `s`, `result` and `lineNumber`, so they must not be
    // used after this function returns.
    SimSettings &s = result.settings;
    const auto pathInto = [&baseFolder](std::string_view value, std::filesystem::path &target) {
        if (value.empty())
            return false;
        const auto named = std::filesystem::u8path(value.begin(), value.end());
        target = named.is_absolute() ? named : baseFolder / named;
        return true;
    };
    const auto path = [&](std::filesystem::path &target) {
        return [&target, &pathInto](std::string_view value) { return pathInto(value, target); };
    };
    // Stands before the readers because `unitFile` notes the current value at each call. It is
    // raised before a line is looked at, so the first is 1, and blank and comment lines count.
    std::size_t lineNumber = 0;
    const auto unitFile = [&](std::string_view value) {
        UnitFileLine unit;
        unit.lineNumber = lineNumber;
        if (!pathInto(value, unit.path))
            return false;
        result.unitFiles.push_back(unit);
        return true;
    };
    using Reader = std::function<bool(std::string_view)>;
    // A new setting needs its line here. Given twice, a key takes the later good value, except
    // `unit`, where each line adds one more file.
    const std::map<std::string_view, Reader> readers = {
        {"attached", [&](std::string_view v) { return ParseBool(v, s.attached); }},
        {"plug", [&](std::string_view v) { return ParsePlug(v, s.plug); }},
        {"vendor_id", [&](std::string_view v) { return ParseInto(v, 0xFFFF, s.vendorId); }},
        {"product_id", [&](std::string_view v) { return ParseInto(v, 0xFFFF, s.productId); }},
        {"start_mode", [&](std::string_view v) { return ParseMode(v, s.startMode); }},
        {"version", [&](std::string_view v) { return ParseVersion(v, s.version); }},
        {"serial", [&](std::string_view v) { return ParseSerial(v, s.serial); }},
        {"leave_ms", [&](std::string_view v) { return ParseMilliseconds(v, s.leaveDelay); }},
        {"collection_gap_ms", [&](std::string_view v) { return ParseMilliseconds(v, s.collectionGap); }},
        {"absent_ms", [&](std::string_view v) { return ParseMilliseconds(v, s.absentTime); }},
        {"reply_ms", [&](std::string_view v) { return ParseMilliseconds(v, s.replyDelay); }},
        {"read_timeout_ms", [&](std::string_view v) { return ParseMilliseconds(v, s.readTimeout); }},
        {"input_reports", [&](std::string_view v) { return ParseBool(v, s.inputReports); }},
        {"never_return_after_enter_update",
         [&](std::string_view v) { return ParseBool(v, s.neverReturnAfterEnterUpdate); }},
        {"never_return_after_command3", [&](std::string_view v) { return ParseBool(v, s.neverReturnAfterCommand3); }},
        {"keep_old_application", [&](std::string_view v) { return ParseBool(v, s.keepOldApplication); }},
        {"late_answer_ms", [&](std::string_view v) { return ParseMilliseconds(v, s.lateAnswer); }},
        {"lose_data_collection_after",
         [&](std::string_view v) { return ParseInto(v, UINT32_MAX, s.loseDataCollectionAfter); }},
        {"silent_version_queries",
         [&](std::string_view v) { return ParseInto(v, UINT32_MAX, s.silentVersionQueries); }},
        {"drop_packets", [&](std::string_view v) { return ParseNumberList(v, s.dropPackets); }},
        {"refuse_packets", [&](std::string_view v) { return ParseNumberList(v, s.refusePackets); }},
        {"refuse_header", [&](std::string_view v) { return ParseBool(v, s.refuseHeader); }},
        {"refuse_enter_update", [&](std::string_view v) { return ParseInto(v, UINT32_MAX, s.refuseEnterUpdate); }},
        {"power_loss_after", [&](std::string_view v) { return ParseInto(v, UINT32_MAX, s.powerLossAfter); }},
        {"log", path(s.logPath)},
        {"image", path(s.imagePath)},
        {"state", path(s.statePath)},
        {"unit", unitFile},
    };

    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // The comment is cut off before the '=' is looked for, so no value can hold '#' or ';'; a
        // serial writes them as `\x23` and `\x3b`.
        line = Trim(line.substr(0, line.find_first_of("#;")));
        if (line.empty())
            continue;
        const auto error = [&](const std::string &what) {
            result.errors.push_back("line " + std::to_string(lineNumber) + ": " + what);
        };
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            error("no '=' in \"" + std::string(line) + "\"");
            continue;
        }
        const auto key = Trim(line.substr(0, equals));
        const auto value = Trim(line.substr(equals + 1));
        const auto reader = readers.find(key);
        if (reader == readers.end())
            error("unknown setting \"" + std::string(key) + "\"");
        else if (!reader->second(value))
            error("bad value \"" + std::string(value) + "\" for " + std::string(key));
    }
    return result;
}

std::optional<SettingsParse> ReadSimSettingsFile(const std::filesystem::path &path, std::string &error)
{
    const auto bytes = ReadWholeFile(path, error);
    if (!bytes)
        return std::nullopt;
    // The temporary string is gone after this statement, so the parse result must hold copies and
    // no views into the text.
    SettingsParse settings = ParseSimSettings(std::string(bytes->begin(), bytes->end()), path.parent_path());
    // Comes after the parse because any line may name the state file.
    RestoreDeviceState(settings);
    return settings;
}

SettingsParse LoadSimSettings(const std::filesystem::path &path)
{
    if (path.empty())
        return {};
    std::string error;
    if (auto settings = ReadSimSettingsFile(path, error))
        return std::move(*settings);
    SettingsParse defaults;
    // The caller gets the defaults all the same; the only trace of the failure is this entry, the
    // error text followed by the path.
    defaults.errors.push_back(error + " " + path.u8string());
    return defaults;
}
