/*
 * Appends time-stamped lines to one log file and formats the values that go in them. Opening,
 * closing and writing take the same mutex, so threads can share a log without mixing their lines.
 * While the file is closed, Write drops its text, so a log made with Later stays silent until
 * Open.
 */
#include "sim_log.h"

#include <cstdio>
#include <sstream>

std::string FormatLogTime(SimTime time)
{
    // A time before the start prints as 0.000. The zero padding below matters: 1532047 gives
    // 1532.047, and 5 gives 0.005.
    const auto micros = static_cast<unsigned long long>(time.count() < 0 ? 0 : time.count());
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", micros / 1000, micros % 1000);
    return text;
}

std::string HexBytes(const uint8_t *bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t index = 0; index < count; ++index) {
        text += digits[bytes[index] >> 4];
        text += digits[bytes[index] & 0x0F];
    }
    return text;
}

std::string Hex4(uint32_t value)
{
    // Four digits are only the least width: a value above 0xFFFF prints up to eight, which still
    // fit.
    char text[16];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
}

const char *ModeName(DeviceMode mode) { return mode == DeviceMode::Application ? "application" : "update"; }

SimLog::SimLog(const std::filesystem::path &path, std::chrono::steady_clock::time_point start, LogOpening opening)
    : path_(path), start_(start)
{
    if (opening == LogOpening::Now)
        Open();
}

bool SimLog::IsOpen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return file_.is_open();
}

void SimLog::Open()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty() || file_.is_open())
        return;
    // A failed open leaves the file closed, so lines are dropped and a later Open tries again.
    file_.open(path_, std::ios::out | std::ios::app | std::ios::binary);
    if (!file_)
        openError_ = "cannot write the log " + path_.u8string();
}

void SimLog::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    file_.close();
}

void SimLog::Write(const std::string &text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_.is_open())
        return;
    const auto elapsed = std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - start_);
    file_ << FormatLogTime(elapsed) << ' ' << text << '\n';
    file_.flush();
}

void SimLog::WriteOpening(const SettingsParse &settings, const std::string &source)
{
    const SimSettings &device = settings.settings;
    std::ostringstream line;
    line << "open settings=" << (source.empty() ? "-" : source) << " attached=" << device.attached
         << " vendor=" << Hex4(device.vendorId) << " product=" << Hex4(device.productId)
         << " mode=" << ModeName(device.startMode) << " version=" << int(device.version.major) << '.'
         << int(device.version.minor);
    // Write locks the mutex itself, and it is not recursive, so it must not be held here.
    Write(line.str());
    for (const std::string &error : settings.errors)
        Write("settings-error " + error);
}
