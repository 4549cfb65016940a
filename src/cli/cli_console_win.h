// Where q7n0-cli's output goes: human lines on stdout, errors and the
// progress bar on stderr (a bar that rewrites itself on a console, plain
// lines otherwise), or JSON lines on stdout and nothing else there; and the
// debug log of --log. Also the Ctrl+C rule: refused while a unit is being
// written.
#pragma once

#include "debug_sink.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

class CliConsole {
public:
    explicit CliConsole(bool json);

    bool Json() const { return json_; }
    // One step for people (ignored with --json).
    void Step(const std::string &line);
    // One JSON object (only with --json).
    void Event(const std::string &json);
    // A failure with its exit code: an error event, or a line on stderr.
    void Error(int code, const std::string &message);
    // The unit's progress: a bar on a console, a line each tenth otherwise.
    void Progress(const std::string &serial, const char *phase, int percent, int secondsLeft);
    // Ends a bar that is being rewritten, so that the next line starts clean.
    void EndProgress();

private:
    std::mutex mutex_;
    bool json_;
    bool console_; // stderr is a console: the bar rewrites itself
    bool barShown_ = false;
    int lastPlainTenth_ = -1;
    std::string lastPlainPhase_;
};

// The debugger output, and the lines with their time stamps appended to the
// file of --log when there is one.
class CliDebugLog final : public DebugSink {
public:
    // False when `path` cannot be opened for appending.
    bool Open(const std::u16string &path);
    void Write(const std::u16string &line) override;

private:
    struct FileCloser {
        void operator()(std::FILE *file) const { std::fclose(file); }
    };
    std::mutex mutex_;
    std::unique_ptr<std::FILE, FileCloser> file_;
};

// Ctrl+C: before anything is sent it interrupts (exit 130); from the
// enter-update command until the unit is confirmed or has failed it is
// refused with a message, and with --all the units after it are skipped.
class InterruptRule {
public:
    // Installs the console handler.
    static void Install();
    static void SetWriting(bool writing);
    static bool Interrupted();      // asked while nothing was being written
    static bool SkipRemaining();    // asked while a unit was being written
};
