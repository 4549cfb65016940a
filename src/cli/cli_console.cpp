/*
 * Prints results, errors and progress from several threads without mixing them, by taking one
 * mutex around each output. Progress has two forms: a single bar rewritten on its line, and a
 * board with one line per unit. Before a human line is printed the bar is ended and the board
 * erased; afterwards the board is drawn again. The helpers ending in Locked expect mutex_ to be
 * held already. CliDebugLog writes its file under a mutex of its own.
 */
#include "cli_console.h"

#include "cli_output.h"
#include "utf8_text.h"

#include <algorithm>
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

// With three lines drawn the cursor moves up two, returns to column 0 and clears to the end of the
// screen. A single line skips the move, as terminals take a count of 0 as 1. The count assumes one
// row for each board line.
void CliConsole::EraseBoardLocked()
{
    if (boardDrawn_ == 0)
        return;
    // The cursor stands at the end of the board's last line.
    if (boardDrawn_ > 1)
        std::fprintf(stderr, "\x1b[%zuA", boardDrawn_ - 1);
    std::fputs("\r\x1b[J", stderr);
    std::fflush(stderr);
    boardDrawn_ = 0;
}

// No newline follows the last line: EraseBoardLocked relies on the cursor resting there.
void CliConsole::DrawBoardLocked()
{
    if (!console_)
        return; // plain lines were printed as they came
    EraseBoardLocked();
    for (size_t i = 0; i < board_.size(); ++i)
        std::fprintf(stderr, "%s%s", i == 0 ? "" : "\n", board_[i].text.c_str());
    boardDrawn_ = board_.size();
    std::fflush(stderr);
}

void CliConsole::Step(const std::string &line)
{
    if (json_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    EndBarLocked();
    EraseBoardLocked();
    std::printf("%s\n", line.c_str());
    // Flushed before the board goes to stderr, as the two streams are buffered separately and
    // would otherwise appear out of order.
    std::fflush(stdout);
    DrawBoardLocked();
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
        // Event locks mutex_ itself, so this must come before the lock below; std::mutex cannot be
        // locked twice by one thread.
        Event(ErrorEvent(code, message));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    EndBarLocked();
    EraseBoardLocked();
    std::fprintf(stderr, "q7n0-cli: %s\n", message.c_str());
    std::fflush(stderr);
    DrawBoardLocked();
}

void CliConsole::Progress(const std::string &serial, const char *phase, int percent, int secondsLeft)
{
    if (json_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (console_) {
        std::fprintf(stderr, "\r%s %-10s %s", serial.c_str(), phase, ProgressBar(percent, secondsLeft).c_str());
        // Plain lines print only on a new tenth or phase: 37 after 32 is silent, 40 prints.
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
    // Forgetting the last tenth and phase lets the next unit's first report print even if it
    // matches this one's.
    lastPlainTenth_ = -1;
    lastPlainPhase_.clear();
}

void CliConsole::UnitProgress(const std::string &serial, const std::string &phase, int percent)
{
    if (json_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto line = std::find_if(board_.begin(), board_.end(), [&](const BoardLine &l) { return l.serial == serial; });
    if (line == board_.end())
        line = board_.insert(board_.end(), BoardLine{serial, {}, {}});
    // insert may move the board's storage, so line was taken anew from its result.
    if (console_) {
        char head[32];
        std::snprintf(head, sizeof head, " %-10s ", phase.c_str());
        line->text = serial + head + ProgressBar(percent, -1);
        DrawBoardLocked();
        return;
    }
    const std::string shown = phase + " " + std::to_string(percent / 10);
    if (shown != line->plainShown) {
        line->plainShown = shown;
        std::fprintf(stderr, "%s %s %d%%\n", serial.c_str(), phase.c_str(), percent);
        std::fflush(stderr);
    }
}

void CliConsole::UnitEnded(const std::string &serial)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto line = std::find_if(board_.begin(), board_.end(), [&](const BoardLine &l) { return l.serial == serial; });
    if (line == board_.end())
        return;
    // When the last unit leaves, DrawBoardLocked just erases the board. A later UnitProgress for
    // the same serial would add it again at the end.
    board_.erase(line);
    DrawBoardLocked();
}

bool CliDebugLog::Open(const std::u16string &path)
{
    // Takes no lock, so it belongs before other threads start to Write.
    file_ = OpenForAppending(path);
    return file_ != nullptr;
}

void CliDebugLog::Write(const std::u16string &line)
{
    // Called outside the lock and even without a log file, so it may run on several threads at
    // once.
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
    // Adds no newline; the line must bring its own.
    std::fprintf(file_.get(), "%s.%03d %s", stamp, static_cast<int>(milliseconds), Utf16ToUtf8(line).c_str());
    std::fflush(file_.get());
}
