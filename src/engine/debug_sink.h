// Where the core's trace lines go: the debugger output on Windows
// (OutputDebugStringW), a recorder in tests. Nothing depends on them.
#pragma once

#include <string>

class DebugSink {
public:
    virtual ~DebugSink() = default;
    // One whole line, line feed included. Called from any thread.
    virtual void Write(const std::u16string &line) = 0;
};
