// Hosts an update engine for a program without a window of its own (the
// command line): a message-only window on a thread of its own, which is the
// engine's window thread. The library's notifications and the update's
// timers arrive there, as they do in the main window, and Run carries other
// work to it; the transfer runs on the update worker as always.
#pragma once

#include "update_engine.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// What the host hears of that a window would show.
class EngineHostEvents {
public:
    virtual ~EngineHostEvents() = default;
    // The update's progress message (wParam: the packet index, 100 once
    // confirmed, 0 to reset). On the host thread.
    virtual void OnProgress(uintptr_t packetIndex) = 0;
    // A warning the window would show in a box. Any thread.
    virtual void OnWarning(const std::u16string &text) = 0;
};

class EngineHost final : public MainWindow {
public:
    EngineHost(const HidDeviceApi &api, Waiter &waiter, DebugSink &debug, EngineHostEvents &events);
    // Stops the update worker (it starts nothing again), closes the link so
    // that the library stops calling in, and ends the thread.
    ~EngineHost() override;
    EngineHost(const EngineHost &) = delete;
    EngineHost &operator=(const EngineHost &) = delete;

    // False when the thread or its window could not be made; nothing runs then.
    bool Started() const { return window_ != nullptr; }
    // Runs `job` on the host thread and returns once it has run.
    void Run(const std::function<void(UpdateEngine &)> &job);
    // The shared values: atomics and locked texts, readable from any thread.
    ProgramState &State() { return engine_.state; }
    const UpdateSequence &Update() const { return engine_.update; }

    // MainWindow
    uintptr_t Handle() const override { return reinterpret_cast<uintptr_t>(window_); }
    void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void InvalidateArea(const WindowRect &) override {} // nothing is painted
    void ArmTimer(uint32_t timerId, uint32_t milliseconds) override;
    void StopTimer(uint32_t timerId) override;
    void RequestTimer(uint32_t timerId, uint32_t milliseconds) override;
    void ShowWarning(const std::u16string &text) override { events_.OnWarning(text); }

    // A message of the host window (host thread); false for one the window's
    // default handling takes.
    bool OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t &result);

private:
    void ThreadMain();
    void RunQueuedJobs();

    EngineHostEvents &events_;
    UpdateEngine engine_;
    void *window_ = nullptr; // HWND, made and destroyed on the host thread
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false; // the thread has made its window, or failed to
    struct Job {
        std::function<void(UpdateEngine &)> work;
        bool done = false;
    };
    std::deque<Job *> jobs_;
};
