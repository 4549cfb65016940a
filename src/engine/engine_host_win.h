// The engine thread on Windows: a message-only window on a thread of its
// own is the engine's window thread. The library's notifications and the
// update's timers arrive there, as they do in the main window, and Run
// carries other work to it; the transfer runs on the update worker as always.
#pragma once

#include "engine_thread.h"
#include "main_window.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class EngineHost final : public EngineThread, public MainWindow {
public:
    EngineHost(const HidDeviceApi &api, Waiter &waiter, DebugSink &debug, EngineEvents &events,
               const EngineOptions &options);
    ~EngineHost() override;
    EngineHost(const EngineHost &) = delete;
    EngineHost &operator=(const EngineHost &) = delete;

    // EngineThread
    bool Started() const override { return window_ != nullptr; }
    void Run(const std::function<void(UpdateEngine &)> &job) override;
    UpdateEngine &Engine() override { return engine_; }

    // MainWindow
    uintptr_t Handle() const override { return reinterpret_cast<uintptr_t>(window_); }
    void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void ArmTimer(uint32_t timerId, uint32_t milliseconds) override;
    void StopTimer(uint32_t timerId) override;
    void RequestTimer(uint32_t timerId, uint32_t milliseconds) override;
    void ShowWrongDeviceWarning() override {} // the caller tells from Open's result

    // A message of the host window (host thread); false for one the window's
    // default handling takes.
    bool OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t &result);

private:
    void ThreadMain();
    void RunQueuedJobs();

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
