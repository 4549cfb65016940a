// The simulated device's log: one line per library call, notification, input
// report and device-side change, for tests to read (format in README.md).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "sim_settings.h"

// "1532.047": milliseconds with three decimals.
std::string FormatLogTime(SimTime time);
// "0780000000000000": two lower-case hex digits per byte, nothing between.
std::string HexBytes(const uint8_t *bytes, std::size_t count);
// "ff01": a usage, a page or an id in four lower-case hex digits.
std::string Hex4(uint32_t value);
// "application" or "update".
const char *ModeName(DeviceMode mode);

// When a log opens its file: at once, or when the process takes its unit.
enum class LogOpening { Now, Later };

// The file is only ever appended to, never truncated: several processes may
// write one unit's log one after another (each serving the unit in turn).
class SimLog {
public:
    // Times are counted from `start`; an empty path writes nothing.
    SimLog(const std::filesystem::path &path, std::chrono::steady_clock::time_point start,
           LogOpening opening = LogOpening::Now);

    bool IsOpen();
    const std::string &OpenError() const { return openError_; }
    // Opens the file (again) for appending; nothing when it is open.
    void Open();
    // Writes nothing more until the next Open.
    void Close();

    // Writes "<time> <text>" with the time taken now, so that lines from all
    // threads stay in time order; each line is flushed at once for readers
    // that follow the file while the device runs.
    void Write(const std::string &text);

    // The log's first lines: "open" with where the settings came from
    // (`source`, "-" for none) and the device they describe, then a
    // "settings-error" line for each settings line not taken.
    void WriteOpening(const SettingsParse &settings, const std::string &source);

private:
    std::mutex mutex_;
    const std::filesystem::path path_;
    std::ofstream file_;
    std::string openError_;
    std::chrono::steady_clock::time_point start_;
};
