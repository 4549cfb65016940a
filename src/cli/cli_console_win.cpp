/*
 * Prints human lines, JSON lines and progress under one mutex, and turns Ctrl+C and Ctrl+Break
 * into flags. While no unit is being written an interrupt sets interrupted; during a write it sets
 * skipRemaining and prints a refusal. InterruptRule installs the handler, tells it when a write
 * runs and hands out both flags, so stopping is left to the code that reads them.
 */
#include "cli_console_win.h"

#include "cli_output.h"
#include "utf8_text.h"

#include <windows.h>


namespace {

// At file scope because the handler receives no context, and atomic because Windows calls it on a
// thread of its own.
std::atomic<bool> writing{false};
std::atomic<bool> interrupted{false};
std::atomic<bool> skipRemaining{false};

BOOL WINAPI OnConsoleControl(DWORD event)
{
    // FALSE hands other events, such as closing the console, to the next handler. TRUE below keeps
    // the default handler from ending the process.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (!writing) {
        interrupted = true;
        return TRUE;
    }
    skipRemaining = true;
    static const char refusal[] =
        "\nq7n0-cli: not stopping now: the unit is being written, and stopped now it would be left without "
        "firmware. Its update goes on; the units after it are skipped.\n";
    DWORD written = 0;
    // Written straight to the handle, so the handler need not wait for mutex_ or a stdio lock. The
    // - 1 leaves out the terminating zero.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), refusal, sizeof refusal - 1, &written, nullptr);
    return TRUE;
}

bool IsConsole(DWORD which)
{
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, which makes a redirected stream count as no
    // console.
    return GetConsoleMode(GetStdHandle(which), &mode) != FALSE;
}

} // namespace

CliConsole::CliConsole(bool json) : json_(json), console_(IsConsole(STD_ERROR_HANDLE)) {}

void CliConsole::Step(const std::string &line)
{
    if (json_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The bar has no newline of its own; without this one the terminal would go on in the bar's
    // line.
    if (barShown_) {
        std::fputs("\n", stderr);
        barShown_ = false;
    }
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
        // Must run before the lock is taken, since Event locks the same mutex.
        Event(ErrorEvent(code, message));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (barShown_) {
        std::fputs("\n", stderr);
        barShown_ = false;
    }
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
        // -1 at the start lets even 0 percent print; after that 20 to 29 give one line per phase.
        lastPlainTenth_ = percent / 10;
        lastPlainPhase_ = phase;
        std::fprintf(stderr, "%s %s %d%%\n", serial.c_str(), phase, percent);
    }
    std::fflush(stderr);
}

void CliConsole::EndProgress()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (barShown_)
        std::fputs("\n", stderr);
    barShown_ = false;
    lastPlainTenth_ = -1;
    lastPlainPhase_.clear();
}

bool CliDebugLog::Open(const std::u16string &path)
{
    const std::wstring wide(path.begin(), path.end());
    // Binary append: existing content stays and newlines are written as they come.
    file_.reset(_wfopen(wide.c_str(), L"ab"));
    return file_ != nullptr;
}

void CliDebugLog::Write(const std::u16string &line)
{
    const std::wstring wide(line.begin(), line.end());
    // Comes first, so the debugger gets the line with or without a log file.
    OutputDebugStringW(wide.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::fprintf(file_.get(), "%04u-%02u-%02u %02u:%02u:%02u.%03u %s", now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute, now.wSecond, now.wMilliseconds, Utf16ToUtf8(line).c_str());
    std::fflush(file_.get());
}

void InterruptRule::Install() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }
// Changes writing alone. An interrupt taken before SetWriting(true) stays visible in Interrupted,
// and nothing here clears either flag once set.
void InterruptRule::SetWriting(bool isWriting) { writing = isWriting; }
bool InterruptRule::Interrupted() { return interrupted; }
bool InterruptRule::SkipRemaining() { return skipRemaining; }
