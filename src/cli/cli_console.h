// Where q7n0-cli's output goes: human lines on stdout, errors and the
// progress bar on stderr (a bar that rewrites itself on a console, plain
// lines otherwise), or JSON lines on stdout and nothing else there; and the
// debug log of --log. Portable: the platform says whether stderr is a
// console and where the debugger output goes.
#pragma once

#include "debug_sink.h"
#include "file_open.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CliConsole {
public:
    CliConsole(bool json, bool stderrIsConsole);

    bool Json() const { return json_; }
    // One step for people (ignored with --json).
    void Step(const std::string &line);
    // One JSON object (only with --json).
    void Event(const std::string &json);
    // A failure with its exit code: an error event, or a line on stderr.
    void Error(int code, const std::string &message);
    // The unit's progress: a bar on a console, a line each tenth otherwise
    // (ignored with --json).
    void Progress(const std::string &serial, const char *phase, int percent, int secondsLeft);
    // Ends a bar that is being rewritten, so that the next line starts clean.
    void EndProgress();
    // With several units at once: the unit's line among one line per unit in
    // progress, all rewritten in place on a console (which takes the
    // terminal's escape sequences); a line each tenth otherwise (ignored with
    // --json).
    void UnitProgress(const std::string &serial, const std::string &phase, int percent);
    // The unit's line leaves the lines in progress.
    void UnitEnded(const std::string &serial);

private:
    void EndBarLocked();
    void EraseBoardLocked();
    void DrawBoardLocked();

    std::mutex mutex_;
    bool json_;
    bool console_; // stderr is a console: the bar rewrites itself
    bool barShown_ = false;
    int lastPlainTenth_ = -1;
    std::string lastPlainPhase_;
    struct BoardLine {
        std::string serial;
        std::string text;
        std::string plainShown; // phase and tenth of the last plain line
    };
    std::vector<BoardLine> board_;
    size_t boardDrawn_ = 0; // lines of the board on the console now
};

// The debugger output, and the lines with their time stamps appended to the
// file of --log when there is one.
class CliDebugLog final : public DebugSink {
public:
    explicit CliDebugLog(std::function<void(const std::u16string &)> debuggerOutput)
        : debuggerOutput_(std::move(debuggerOutput))
    {}
    // False when `path` cannot be opened for appending.
    bool Open(const std::u16string &path);
    void Write(const std::u16string &line) override;

private:
    std::function<void(const std::u16string &)> debuggerOutput_;
    std::mutex mutex_;
    FileHandle file_;
};
