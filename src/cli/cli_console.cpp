#include "cli_console.h"

#include "cli_output.h"
#include "utf8_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

CliConsole::CliConsole(bool json, bool stderrIsConsole) : json_(json), console_(stderrIsConsole) {}

void CliConsole::EndBarLocked()
{
    if (barShown_) {
        std::fputs("\n", stderr);
        barShown_ = false;
    }
}

void CliConsole::Step(const std::string &line)
{
    if (json_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    EndBarLocked();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void CliConsole::Event(const std::string &json)
{
    if (!json_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::printf("%s\n", json.c_str());
    std::fflush(stdout);
}

void CliConsole::Error(int code, const std::string &message)
{
    if (json_) {
        Event(ErrorEvent(code, message));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    EndBarLocked();
    std::fprintf(stderr, "q7n0-cli: %s\n", message.c_str());
    std::fflush(stderr);
}

void CliConsole::Progress(const std::string &serial, const char *phase, int percent, int secondsLeft)
{
    if (json_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (console_) {
        std::fprintf(stderr, "\r%s %-10s %s", serial.c_str(), phase, ProgressBar(percent, secondsLeft).c_str());
        barShown_ = true;
    } else if (percent / 10 != lastPlainTenth_ || phase != lastPlainPhase_) {
        lastPlainTenth_ = percent / 10;
        lastPlainPhase_ = phase;
        std::fprintf(stderr, "%s %s %d%%\n", serial.c_str(), phase, percent);
    }
    std::fflush(stderr);
}

void CliConsole::EndProgress()
{
    std::lock_guard<std::mutex> lock(mutex_);
    EndBarLocked();
    lastPlainTenth_ = -1;
    lastPlainPhase_.clear();
}

bool CliDebugLog::Open(const std::u16string &path)
{
    file_ = OpenForAppending(path);
    return file_ != nullptr;
}

void CliDebugLog::Write(const std::u16string &line)
{
    if (debuggerOutput_)
        debuggerOutput_(line);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char stamp[32] = "";
    // localtime's buffer is shared; the lock above keeps its users apart.
    if (const std::tm *local = std::localtime(&seconds))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", local);
    std::fprintf(file_.get(), "%s.%03d %s", stamp, static_cast<int>(milliseconds), Utf16ToUtf8(line).c_str());
    std::fflush(file_.get());
}
