// A hidden window with a message loop that receives a HidDevice.dll's
// notifications as the updater's main window does, and keeps a copy of each:
// the test host of the library and the virtual device's probe both use it.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "hid_device_api.h"

struct ReceivedNotification {
    WPARAM wParam;
    const _DEVICE_STATE *record; // the library's record, as delivered
    _DEVICE_STATE copy;          // what it held while the message was handled
};

class NotificationWindow {
public:
    NotificationWindow();
    ~NotificationWindow();
    NotificationWindow(const NotificationWindow &) = delete;
    NotificationWindow &operator=(const NotificationWindow &) = delete;

    HWND Handle() const { return window_; }
    const std::vector<ReceivedNotification> &Received() const { return received_; }

    // Runs the message loop until `done` holds or `timeoutMs` has passed;
    // true when it holds.
    bool PumpUntil(const std::function<bool()> &done, DWORD timeoutMs);
    bool PumpUntilCount(std::size_t count, DWORD timeoutMs);
    // Runs the message loop for this long.
    void Pump(DWORD milliseconds);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    std::vector<ReceivedNotification> received_;
};
