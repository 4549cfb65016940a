// The engine thread outside Windows: a host loop (host_loop.h) in place of
// the message-only window. The device link's notifications reach it through
// its HidNotificationSink, whose address is the "window" the engine hands to
// ordinal 2; the update's timers tick on it, and Run carries other work to
// it; the transfer runs on the update worker as always.
#pragma once

#include "engine_thread.h"
#include "hid_notification_sink.h"
#include "host_loop.h"
#include "main_window.h"

class EngineHost final : public EngineThread, public MainWindow, public HidNotificationSink {
public:
    EngineHost(const HidDeviceApi &api, Waiter &waiter, DebugSink &debug, EngineEvents &events,
               const EngineOptions &options);
    ~EngineHost() override;
    EngineHost(const EngineHost &) = delete;
    EngineHost &operator=(const EngineHost &) = delete;

    // EngineThread
    bool Started() const override { return loop_.Started(); }
    void Run(const std::function<void(UpdateEngine &)> &job) override;
    UpdateEngine &Engine() override { return engine_; }

    // MainWindow
    uintptr_t Handle() const override;
    void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void ArmTimer(uint32_t timerId, uint32_t milliseconds) override { loop_.ArmTimer(timerId, milliseconds); }
    void StopTimer(uint32_t timerId) override { loop_.StopTimer(timerId); }
    void RequestTimer(uint32_t timerId, uint32_t milliseconds) override
    {
        loop_.RequestTimer(timerId, milliseconds);
    }
    void ShowWrongDeviceWarning() override {} // the caller tells from Open's result

    // HidNotificationSink: the link's thread queues its notifications.
    void Post(uint32_t message, uintptr_t wParam, uintptr_t lParam) override { loop_.Post(message, wParam, lParam); }

private:
    void OnMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam);

    DebugSink &debug_;
    UpdateEngine engine_;
    HostLoop loop_; // last: its thread ends before the engine goes
};
