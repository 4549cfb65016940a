// The debug sink of the Windows program: the debugger output.
#pragma once

#include "debug_sink.h"

class DebuggerOutput final : public DebugSink {
public:
    void Write(const std::u16string &line) override;
};
