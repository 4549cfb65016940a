/*
 * Formats each text as narrow characters first, then converts it with Utf8ToUtf16 to the UTF-16
 * that DebugSink takes.
 */
#include "device_text.h"
#include "utf8_text.h"

#include <cstdio>

std::u16string VersionText(uint8_t first, uint8_t second)
{
    return Utf8ToUtf16(std::to_string(first) + std::to_string(second));
}

std::u16string MonitorLine(const _DEVICE_STATE &record)
{
    char line[96];
    // The line reads "uagePage": tools that follow the trace match this
    // exact text, so it is not corrected.
    std::snprintf(line, sizeof line, "%s:dwDeviceID=%x,usage:0x%x,uagePage:0x%x\n",
                  record.state == 1 ? "MONITOROPEN" : "MONITORCLOSE", record.dwDeviceID & 0xFFFFu,
                  static_cast<unsigned>(record.usage), static_cast<unsigned>(record.usagePage));
    return Utf8ToUtf16(line);
}

// No length is passed, so the report must be non-null with at least INPUT_REPORT_BYTES readable
// bytes.
std::u16string InputReportLine(const uint8_t *report)
{
    std::string line;
    // Room for the longest piece: a space, two hex digits and the terminating null.
    char pair[4];
    for (uint32_t i = 0; i < INPUT_REPORT_BYTES; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", static_cast<unsigned>(report[i]));
        line += pair;
    }
    line += '\n';
    return Utf8ToUtf16(line);
}
