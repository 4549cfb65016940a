/*
 * Receives device notifications in a message-only window and records them while the owner pumps
 * messages. The constructor ties the window to its object through the window's user data,
 * WindowProc finds the object there and appends to received_, and the Pump methods all run the
 * loop in PumpUntil. Construction, pumping and destruction belong on one thread, since Windows
 * ties a window and its messages to the thread that created it.
 */
#include "notification_window_win.h"

namespace {
const wchar_t WINDOW_CLASS[] = L"Q7N0NotificationWindow";
}

NotificationWindow::NotificationWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = WINDOW_CLASS;
    RegisterClassW(&windowClass);
    window_ =
        CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Messages sent during creation arrive before this line, so WindowProc finds a null pointer
    // and passes them on.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NotificationWindow::~NotificationWindow()
{
    if (window_ != nullptr)
        DestroyWindow(window_);
}

LRESULT CALLBACK NotificationWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = reinterpret_cast<NotificationWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == MSG_DEVICE_MONITOR && self != nullptr && lParam != 0) {
        const auto *record = reinterpret_cast<const _DEVICE_STATE *>(lParam);
        // The record is copied while the message is handled; the pointer is kept beside it to show
        // which record was delivered.
        self->received_.push_back({wParam, record, *record});
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool NotificationWindow::PumpUntil(const std::function<bool()> &done, DWORD timeoutMs)
{
    // The queue is emptied and `done` asked before the deadline is looked at, so a timeout of 0
    // still handles what is waiting.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // Short waits: some conditions (a callback on another thread, a file
        // the device process writes) come without a message.
        const DWORD wait = deadline - now < 10 ? static_cast<DWORD>(deadline - now) : 10;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    }
}

// Counts everything received since construction, not just since this call: to wait for one more
// after three, pass 4.
bool NotificationWindow::PumpUntilCount(std::size_t count, DWORD timeoutMs)
{
    return PumpUntil([&] { return received_.size() >= count; }, timeoutMs);
}

void NotificationWindow::Pump(DWORD milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}
