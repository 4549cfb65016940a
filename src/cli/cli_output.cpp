#include "cli_output.h"

#include "utf8_text.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string JsonOfUtf8(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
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

std::string JsonVersion(const VersionText &version) { return version ? JsonString(*version) : "null"; }

} // namespace

std::string JsonString(const std::u16string &text) { return JsonOfUtf8(Utf16ToUtf8(text)); }

const char *ModeName(UnitMode mode) { return mode == UnitMode::Application ? "application" : "update"; }

std::string UnitEvent(const std::u16string &serial, UnitMode mode, const VersionText &version)
{
    return std::string("{\"event\":\"unit\",\"serial\":") + JsonString(serial) + ",\"mode\":\"" + ModeName(mode) +
           "\",\"version\":" + JsonVersion(version) + "}";
}

std::string ProgressEvent(const std::u16string &serial, const char *phase, int percent)
{
    return "{\"event\":\"progress\",\"serial\":" + JsonString(serial) + ",\"phase\":\"" + phase +
           "\",\"percent\":" + std::to_string(percent) + "}";
}

std::string ResultEvent(const std::u16string &serial, bool ok, const VersionText &before, const VersionText &after,
                        int restarts, double seconds)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.1f", seconds);
    return "{\"event\":\"result\",\"serial\":" + JsonString(serial) + ",\"ok\":" + (ok ? "true" : "false") +
           ",\"before\":" + JsonVersion(before) + ",\"after\":" + JsonVersion(after) +
           ",\"restarts\":" + std::to_string(restarts) + ",\"seconds\":" + time + "}";
}

std::string ErrorEvent(int code, const std::string &message)
{
    return "{\"event\":\"error\",\"code\":" + std::to_string(code) + ",\"message\":" + JsonOfUtf8(message) + "}";
}

std::string SummaryEvent(int updated, int failed, int exitCode)
{
    return "{\"event\":\"summary\",\"updated\":" + std::to_string(updated) + ",\"failed\":" + std::to_string(failed) +
           ",\"exit\":" + std::to_string(exitCode) + "}";
}

std::string ProgressBar(int percent, int secondsLeft, int width)
{
    percent = std::clamp(percent, 0, 100);
    const int filled = width * percent / 100;
    std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    char tail[48];
    if (secondsLeft >= 0)
        std::snprintf(tail, sizeof tail, " %3d%%  %d:%02d left", percent, secondsLeft / 60, secondsLeft % 60);
    else
        std::snprintf(tail, sizeof tail, " %3d%%", percent);
    return bar + tail;
}
