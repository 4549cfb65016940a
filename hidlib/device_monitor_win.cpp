#include "device_monitor_win.h"

#include "boundary_guard_win.h"

#include <dbt.h>
#include "hid_stack_win.h"

#include <future>
#include <memory>
#include <system_error>
#include <type_traits>

#include "scoped_handles_win.h"

namespace {

const wchar_t WINDOW_CLASS[] = L"Q7N0HidDeviceMonitor";
constexpr UINT_PTR SETTLE_TIMER = 1;
// A device brings several interfaces, one notification each, and an arrived
// interface may not open at once: one scan after the burst has settled.
constexpr UINT SETTLE_MS = 150;
// A collection that arrives between the first scan and the moment the
// notifications are heard would go unnoticed: one scan this long after
// registering catches it. Wine begins to listen on a thread of its own a few
// hundred milliseconds after the registration returns.
constexpr UINT CATCH_UP_MS = 1000;

using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, ReleaseWith<DestroyWindow>>;
using NotificationRegistration = std::unique_ptr<void, ReleaseWith<UnregisterDeviceNotification>>;

struct MonitorState {
    std::function<unsigned()> onChange;
};

LRESULT HandleMonitorMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DEVICECHANGE:
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)
            SetTimer(window, SETTLE_TIMER, SETTLE_MS, nullptr);
        return TRUE;
    case WM_TIMER:
        if (wParam == SETTLE_TIMER) {
            KillTimer(window, SETTLE_TIMER);
            auto *state = reinterpret_cast<MonitorState *>(GetWindowLongPtrW(window, GWLP_USERDATA));
            const unsigned again = state != nullptr ? state->onChange() : 0;
            if (again != 0)
                SetTimer(window, SETTLE_TIMER, again, nullptr);
        }
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK MonitorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardWin32Boundary("device monitor window procedure", LRESULT{0},
                              [&] { return HandleMonitorMessage(window, message, wParam, lParam); });
}

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&MonitorWindowProc), &module);
    return module;
}

void RunMonitor(std::function<void()> onStart, std::function<unsigned()> onChange, std::promise<DWORD> &ready,
                FailureLog &failures)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MonitorWindowProc;
    windowClass.hInstance = ThisModule();
    windowClass.lpszClassName = WINDOW_CLASS;
    if (RegisterClassW(&windowClass) == 0) {
        // Registered already by an earlier start: that class serves.
        const DWORD error = GetLastError();
        if (error != ERROR_CLASS_ALREADY_EXISTS)
            failures.SystemFailure("RegisterClass of the device monitor window", error);
    }
    const UniqueWindow ownedWindow(
        CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr));
    const HWND window = ownedWindow.get();
    if (window == nullptr) {
        const DWORD error = GetLastError();
        failures.SystemFailure("CreateWindowEx of the device monitor window", error);
        ready.set_value(0);
        return;
    }
    MonitorState state{std::move(onChange)};
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));

    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    const NotificationRegistration registration(
        RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    if (!registration) {
        // The collections present now are still announced; later arrivals
        // and removals are not heard of.
        const DWORD error = GetLastError();
        failures.SystemFailure("RegisterDeviceNotification for the HID interfaces", error);
    } else {
        SetTimer(window, SETTLE_TIMER, CATCH_UP_MS, nullptr);
    }

    // The window exists, so this thread has a message queue for WM_QUIT.
    ready.set_value(GetCurrentThreadId());
    onStart();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);

    // The registration goes first, then the window; neither reaches `state` after this.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

} // namespace

bool DeviceMonitor::Start(std::function<void()> onStart, std::function<unsigned()> onChange)
{
    Stop();
    // Shared, so that the promise outlives the thread's set_value call.
    auto ready = std::make_shared<std::promise<DWORD>>();
    std::future<DWORD> threadId = ready->get_future();
    try {
        thread_ = std::thread([this, ready, start = std::move(onStart), change = std::move(onChange)]() mutable {
            const bool ran = GuardWin32Boundary(
                "device monitor thread", [&] { RunMonitor(std::move(start), std::move(change), *ready, failures_); });
            if (!ran) {
                // The starter waits for a thread id; 0 tells it the monitor never ran.
                GuardWin32Boundary("device monitor thread", [&] { ready->set_value(0); });
            }
        });
    } catch (const std::system_error &error) {
        failures_.Failure("starting the device monitor thread", error.what());
        return false;
    }
    threadId_ = threadId.get();
    if (threadId_ == 0) {
        thread_.join();
        return false;
    }
    return true;
}

void DeviceMonitor::Stop()
{
    if (!thread_.joinable())
        return;
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
    threadId_ = 0;
}
