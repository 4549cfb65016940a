// An update engine on a thread of its own, for a program without a window
// (the command line): the platform's host gives the engine a place where the
// library's notifications and the update's timers arrive (a message-only
// window on Windows), and carries jobs to that thread.
#pragma once

#include "update_engine.h"

#include <functional>
#include <memory>

class EngineThread {
public:
    virtual ~EngineThread() = default;
    // False when the thread could not be made; nothing runs then.
    virtual bool Started() const = 0;
    // Runs `job` on the engine's thread and returns once it has run.
    virtual void Run(const std::function<void(UpdateEngine &)> &job) = 0;
    // The engine, for its calls that any thread may make (stopping, the
    // read-only views).
    virtual UpdateEngine &Engine() = 0;
};

// The platform's host. Its end stops the update worker (it starts nothing
// again), closes the link so that the library stops calling in, and ends
// the thread.
std::unique_ptr<EngineThread> StartEngineThread(const HidDeviceApi &api, Waiter &waiter, DebugSink &debug,
                                                EngineEvents &events, const EngineOptions &options);
