// A q7n0-cli process of its own for one unit: this program started again,
// with its stdout and stdin piped to the parent and its stderr the parent's.
// It is kept out of the reach of the console's (or terminal's) Ctrl+C, so
// that the parent alone decides when to pass an interrupt on (as an
// "interrupt" line on its stdin). Portable interface, one implementation per
// platform (child_process_win.cpp, child_process_posix.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Blocks until some of the child's stdout comes, and copies it; 0 once
    // the child has closed its stdout (it ended).
    virtual size_t Read(char *buffer, size_t size) = 0;
    // Writes `line` to the child's stdin; false once the child is gone.
    virtual bool Tell(const std::string &line) = 0;
    // Waits until the child has ended; its exit code (on POSIX 128 and the
    // signal's number for a child a signal ended).
    virtual int Wait() = 0;
};

// Starts this program again with `arguments` (without the program's name).
// Null with the reason in `error` when it cannot be started.
std::unique_ptr<ChildProcess> StartThisProgram(const std::vector<std::u16string> &arguments, std::string &error);
