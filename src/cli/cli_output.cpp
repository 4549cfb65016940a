/*
 * Builds the program's output as strings and prints none of it. The JSON events are put together
 * by hand, so text that may hold anything goes through JsonString or JsonOfUtf8, while numbers,
 * fixed words and digests are inserted as they are. For people there are PrintableText,
 * VersionName and ProgressBar. ParseVersion goes the other way, from typed text to numbers.
 */
#include "cli_output.h"

#include "utf8_text.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string JsonOfUtf8(const std::string &text)
{
    std::string out = "\"";
    // Read as unsigned so that the bytes of multi-byte UTF-8 characters, 0x80 and up, are copied
    // unchanged; as negative values they would pass for control characters.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// No version becomes a bare null, not the word "none" that VersionName gives people.
std::string JsonVersion(const UnitVersion &version) { return version ? "\"" + VersionName(version) + "\"" : "null"; }

std::string JsonBool(bool value) { return value ? "true" : "false"; }

} // namespace

std::string JsonString(const std::u16string &text) { return JsonOfUtf8(Utf16ToUtf8(text)); }

std::string PrintableText(const std::u16string &text)
{
    std::string out;
    // Collects the text between control characters, so that a surrogate pair is converted whole
    // and not in halves. It is flushed before each escape to keep the order: A, ESC, B becomes
    // A\x1bB.
    std::u16string plain;
    for (char16_t c : text) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += Utf16ToUtf8(plain);
            plain.clear();
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            plain += c;
        }
    }
    return out + Utf16ToUtf8(plain);
}

const char *ModeName(UnitMode mode) { return mode == UnitMode::Application ? "application" : "update"; }

std::string VersionName(const UnitVersion &version)
{
    return version ? std::to_string(version->major) + "." + std::to_string(version->minor) : "none";
}

UnitVersion ParseVersion(const std::u16string &text)
{
    // Split at the first dot, so in "1.2.3" the second part is "2.3" and fails the digit test.
    // "1." and ".5" fail because one part is empty.
    const size_t dot = text.find(u'.');
    if (dot == std::u16string::npos)
        return std::nullopt;
    const auto number = [](const std::u16string &digits) -> std::optional<uint8_t> {
        if (digits.empty() || digits.size() > 3)
            return std::nullopt;
        int value = 0;
        for (char16_t c : digits) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c - u'0');
        }
        // Three digits can still say 256 to 999, which would not fit the byte. Leading zeros drop
        // out: "1.04" is the same as "1.4".
        return value <= 255 ? std::optional<uint8_t>(static_cast<uint8_t>(value)) : std::nullopt;
    };
    const auto major = number(text.substr(0, dot));
    const auto minor = number(text.substr(dot + 1));
    if (!major || !minor)
        return std::nullopt;
    return VersionNumbers{*major, *minor};
}

std::string UnitEvent(const std::u16string &serial, UnitMode mode, const UnitVersion &version, bool shared)
{
    return std::string("{\"event\":\"unit\",\"serial\":") + JsonString(serial) + ",\"mode\":\"" + ModeName(mode) +
           "\",\"version\":" + JsonVersion(version) + (shared ? ",\"duplicate\":true" : "") + "}";
}

std::string ProgressEvent(const std::u16string &serial, const char *phase, int percent)
{
    return "{\"event\":\"progress\",\"serial\":" + JsonString(serial) + ",\"phase\":\"" + phase +
           "\",\"percent\":" + std::to_string(percent) + "}";
}

std::string ResultEvent(const UnitResult &result)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.1f", result.seconds);
    std::string event = "{\"event\":\"result\",\"serial\":" + JsonString(result.serial) +
                        ",\"ok\":" + JsonBool(result.ok);
    // Optional fields are left out when they have nothing to say, but before and after are always
    // there, null when unknown. The reason goes in unescaped, so it has to stay a plain word like
    // the REASON_ constants; detail and reportError are free text and are escaped.
    if (result.skipped)
        event += ",\"skipped\":true";
    event += ",\"before\":" + JsonVersion(result.before) + ",\"after\":" + JsonVersion(result.after);
    if (result.expected)
        event += ",\"expected\":" + JsonVersion(result.expected);
    if (!result.reason.empty())
        event += ",\"reason\":\"" + result.reason + "\"";
    if (!result.detail.empty())
        event += ",\"detail\":" + JsonOfUtf8(result.detail);
    event += ",\"restarts\":" + std::to_string(result.restarts) + ",\"seconds\":" + time;
    if (!result.sha256.empty())
        event += ",\"sha256\":\"" + result.sha256 + "\"";
    if (!result.reportError.empty())
        event += ",\"report_error\":" + JsonOfUtf8(result.reportError);
    return event + "}";
}

std::string ErrorEvent(int code, const std::string &message)
{
    return "{\"event\":\"error\",\"code\":" + std::to_string(code) + ",\"message\":" + JsonOfUtf8(message) + "}";
}

namespace {

// `first` names the count of units that went well. "updated" with 2, 1 failed, 0 skipped and exit
// 1 gives {"event":"summary","updated":2,"failed":1,"skipped":0,"exit":1}.
std::string Summary(const char *first, int done, int failed, int skipped, int exitCode, int reportErrors)
{
    return std::string("{\"event\":\"summary\",\"") + first + "\":" + std::to_string(done) +
           ",\"failed\":" + std::to_string(failed) + ",\"skipped\":" + std::to_string(skipped) +
           (reportErrors > 0 ? ",\"report_errors\":" + std::to_string(reportErrors) : std::string()) +
           ",\"exit\":" + std::to_string(exitCode) + "}";
}

} // namespace

std::string SummaryEvent(int updated, int failed, int skipped, int exitCode, int reportErrors)
{
    return Summary("updated", updated, failed, skipped, exitCode, reportErrors);
}

std::string StationSummaryEvent(int passed, int failed, int skipped, int exitCode, int reportErrors)
{
    return Summary("passed", passed, failed, skipped, exitCode, reportErrors);
}

std::string InterruptAnswerEvent(bool refused)
{
    return std::string("{\"event\":\"interrupt\",\"refused\":") + JsonBool(refused) + "}";
}

std::string ListSummaryEvent(int units, int exitCode)
{
    return "{\"event\":\"summary\",\"units\":" + std::to_string(units) + ",\"exit\":" + std::to_string(exitCode) +
           "}";
}

std::string ProgressBar(int percent, int secondsLeft, int width)
{
    // Keeps both character counts below from going negative, which as a string length would be
    // enormous. The width must not be negative either.
    percent = std::clamp(percent, 0, 100);
    // Rounded down: with a width of 30, 50 percent fills 15 places and 99 percent 29, so the bar
    // is full only at 100.
    const int filled = width * percent / 100;
    std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    char tail[48];
    // 75 seconds show as 1:15 and zero as 0:00. Minutes are not carried into hours, so 3600
    // seconds show as 60:00.
    if (secondsLeft >= 0)
        std::snprintf(tail, sizeof tail, " %3d%%  %d:%02d left", percent, secondsLeft / 60, secondsLeft % 60);
    else
        std::snprintf(tail, sizeof tail, " %3d%%", percent);
    return bar + tail;
}
