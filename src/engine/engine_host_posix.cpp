#include "engine_host_posix.h"

#include "utf8_text.h"

std::unique_ptr<EngineThread> StartEngineThread(const HidDeviceApi &api, Waiter &waiter, DebugSink &debug,
                                                EngineEvents &events, const EngineOptions &options)
{
    return std::make_unique<EngineHost>(api, waiter, debug, events, options);
}

EngineHost::EngineHost(const HidDeviceApi &api, Waiter &waiter, DebugSink &debug, EngineEvents &events,
                       const EngineOptions &options)
    : debug_(debug), engine_(api, *this, events, waiter, debug, options),
      loop_({[this](uint32_t message, uintptr_t wParam, uintptr_t lParam) { OnMessage(message, wParam, lParam); },
             [this](uint32_t timerId) { engine_.OnTimer(timerId); },
             [this](const char *boundary, const char *text) {
                 debug_.Write(Utf8ToUtf16(std::string("engine host: exception at ") + boundary + ": " + text + "\n"));
             }})
{}

EngineHost::~EngineHost()
{
    if (!Started())
        return;
    // The link is closed on the engine's thread, as the window closes it;
    // once ordinal 3 has returned nothing more is posted.
    Run([](UpdateEngine &engine) { engine.Close(); });
    loop_.Stop();
}

void EngineHost::Run(const std::function<void(UpdateEngine &)> &job)
{
    loop_.Run([this, &job] { job(engine_); });
}

// The engine hands this to ordinal 2 as its window: the link takes it for
// the address of a HidNotificationSink.
uintptr_t EngineHost::Handle() const
{
    return reinterpret_cast<uintptr_t>(static_cast<const HidNotificationSink *>(this));
}

void EngineHost::PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    loop_.Post(message, wParam, static_cast<uintptr_t>(lParam));
}

void EngineHost::OnMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam)
{
    // MSG_PROGRESS is dropped: the engine's events carry the progress.
    if (message == MSG_DEVICE_MONITOR)
        engine_.OnDeviceMonitor(wParam, reinterpret_cast<const _DEVICE_STATE *>(lParam));
}
