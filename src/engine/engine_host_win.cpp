/*
 * Runs an update engine on a thread of its own that owns a message-only window, so that what other
 * threads send arrives there in one queue. HostWindowProc finds the host through the window's user
 * data, and OnMessage turns each message it knows into an engine call, a timer call or a run of
 * the queued jobs. The constructor waits until the window exists or has failed. The end closes the
 * engine first, then the window, then joins the thread.
 */
#include "engine_host_win.h"

#include "boundary_guard_win.h"

#include <windows.h>

namespace {

constexpr const wchar_t *HOST_WINDOW_CLASS = L"Q7N0EngineHost";
// WM_APP starts the range for private messages at 0x8000, so this is 0x8021, well away from
// MSG_PROGRESS at 0x600.
constexpr UINT MSG_HOST_ARM_TIMER = WM_APP + 0x21; // wParam the timer, lParam the period
constexpr UINT MSG_HOST_RUN = WM_APP + 0x22;       // run the queued jobs

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The host pointer comes with WM_NCCREATE; a message before it finds null and takes the
    // default handling. WM_NCCREATE itself goes on to DefWindowProcW, since OnMessage returns
    // false for it, and creation continues only on that function's nonzero answer.
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto *host = reinterpret_cast<EngineHost *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    intptr_t result = 0;
    const bool handled = host != nullptr && GuardWin32Boundary("engine host window procedure", true, [&] {
                             return host->OnMessage(message, wParam, lParam, result);
                         });
    return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

std::unique_ptr<EngineThread> StartEngineThread(const HidDeviceApi &api, Waiter &waiter, DebugSink &debug,
                                                EngineEvents &events, const EngineOptions &options)
{
    return std::make_unique<EngineHost>(api, waiter, debug, events, options);
}

EngineHost::EngineHost(const HidDeviceApi &api, Waiter &waiter, DebugSink &debug, EngineEvents &events,
                       const EngineOptions &options)
    : engine_(api, *this, events, waiter, debug, options)
{
    try {
        // Started in the body, not the initializer list: mutex_, changed_ and ready_ are declared
        // after thread_ and must exist before ThreadMain uses them.
        thread_ = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error &) {
        return; // no thread: Started() says so
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for ready_, not for window_: a window that could not be made leaves window_ null, and
    // the wait would never end.
    changed_.wait(lock, [this] { return ready_; });
}

EngineHost::~EngineHost()
{
    if (!thread_.joinable())
        return;
    // Without a window ThreadMain has already returned, but the thread must still be joined, as
    // destroying a joinable std::thread terminates the program. WM_CLOSE leads to WM_DESTROY, then
    // to the quit message that ends the loop.
    if (window_ != nullptr) {
        Run([](UpdateEngine &engine) { engine.Close(); });
        PostMessageW(static_cast<HWND>(window_), WM_CLOSE, 0, 0);
    }
    thread_.join();
}

void EngineHost::ThreadMain()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = HOST_WINDOW_CLASS;
    RegisterClassExW(&windowClass); // fails harmlessly when a host before registered it
    // Made on this thread because Windows delivers a window's messages to the thread that created
    // it. The last argument is what HostWindowProc reads from lpCreateParams.
    HWND window = CreateWindowExW(0, HOST_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        window_ = window;
        ready_ = true;
    }
    changed_.notify_all();
    if (window == nullptr)
        return;
    MSG message;
    // Zero is the quit message and -1 an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}

bool EngineHost::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t &result)
{
    result = 0;
    switch (message) {
    case MSG_DEVICE_MONITOR:
        result = engine_.OnDeviceMonitor(wParam, reinterpret_cast<const _DEVICE_STATE *>(lParam));
        return true;
    case WM_TIMER: engine_.OnTimer(static_cast<uint32_t>(wParam)); return true;
    // Second half of RequestTimer: SetTimer needs the thread that owns the window, and this is it.
    case MSG_HOST_ARM_TIMER: ArmTimer(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)); return true;
    case MSG_PROGRESS: return true; // the engine's events carry the progress
    case MSG_HOST_RUN: RunQueuedJobs(); return true;
    case WM_CLOSE: DestroyWindow(static_cast<HWND>(window_)); return true;
    case WM_DESTROY: PostQuitMessage(0); return true;
    default: return false;
    }
}

// Not for the host thread, which would wait here for a message only it can take. The queue holds a
// pointer to a Job on this stack, valid because Run does not return before done is set. If the job
// finishes before the lock is taken again, the predicate is already true and no wake-up is missed.
void EngineHost::Run(const std::function<void(UpdateEngine &)> &job)
{
    if (!Started())
        return;
    Job queued{job};
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(&queued);
    lock.unlock();
    PostMessageW(static_cast<HWND>(window_), MSG_HOST_RUN, 0, 0);
    lock.lock();
    changed_.wait(lock, [&queued] { return queued.done; });
}

void EngineHost::RunQueuedJobs()
{
    // Empties the queue rather than taking one job per message. When jobs A and B are queued
    // before the first MSG_HOST_RUN is handled, that message runs both and the second finds the
    // queue empty.
    for (;;) {
        Job *job = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (jobs_.empty())
                return;
            job = jobs_.front();
            jobs_.pop_front();
        }
        // The caller waits for its job whatever becomes of it.
        GuardWin32Boundary("engine host job", [this, job] { job->work(engine_); });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->done = true;
        }
        // Several callers may wait on changed_, each for its own flag, so all are woken. `job`
        // must not be touched from here on: its Run may have returned.
        changed_.notify_all();
    }
}

void EngineHost::PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    PostMessageW(static_cast<HWND>(window_), message, wParam, lParam);
}

void EngineHost::ArmTimer(uint32_t timerId, uint32_t milliseconds)
{
    // Arming an id that is already running replaces the timer and restarts its period. With no
    // callback the ticks come as WM_TIMER.
    SetTimer(static_cast<HWND>(window_), timerId, milliseconds, nullptr);
}

void EngineHost::StopTimer(uint32_t timerId) { KillTimer(static_cast<HWND>(window_), timerId); }

void EngineHost::RequestTimer(uint32_t timerId, uint32_t milliseconds)
{
    PostToWindow(MSG_HOST_ARM_TIMER, timerId, static_cast<intptr_t>(milliseconds));
}
