/*
 * Collects device notifications on a message-only window, whose procedure finds its object through
 * the window's user data. Records come in only while the creating thread pumps messages, so
 * callers wait in PumpUntil or Pump and then read what was received. The window holds the object's
 * address, so the object must stay in place.
 */
#include "probe_window_win.h"

namespace {
const wchar_t WINDOW_CLASS[] = L"Q7N0VirtualDeviceProbe";
}

ProbeWindow::ProbeWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = WINDOW_CLASS;
    RegisterClassW(&windowClass);
    window_ =
        CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Messages sent during creation find no object yet and get the default handling.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ProbeWindow::~ProbeWindow()
{
    if (window_ != nullptr)
        DestroyWindow(window_);
}

LRESULT CALLBACK ProbeWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = reinterpret_cast<ProbeWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == MSG_DEVICE_MONITOR && self != nullptr && wParam == 1 && lParam != 0) {
        self->received_.push_back(*reinterpret_cast<const _DEVICE_STATE *>(lParam));
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool ProbeWindow::PumpUntil(const std::function<bool()> &done, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Tested after the queue is drained and before the deadline, so even a timeout of 0 checks
        // once.
        if (done())
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // Short waits: some conditions (a file the device process writes)
        // come without a message.
        const ULONGLONG left = deadline - now;
        // With 500 ms left this waits at most 20, with 7 left at most 7.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left < 20 ? static_cast<DWORD>(left) : 20, QS_ALLINPUT);
    }
}

void ProbeWindow::Pump(DWORD milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}
