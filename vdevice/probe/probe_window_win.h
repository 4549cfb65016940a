// A hidden window with a message loop that receives a HidDevice.dll's
// notifications as the updater's main window does, and keeps a copy of each.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "hid_device_api.h"

class ProbeWindow {
public:
    ProbeWindow();
    ~ProbeWindow();
    ProbeWindow(const ProbeWindow &) = delete;
    ProbeWindow &operator=(const ProbeWindow &) = delete;

    HWND Handle() const { return window_; }
    // What each notification's record held while its message was handled.
    const std::vector<_DEVICE_STATE> &Received() const { return received_; }

    // Runs the message loop until `done` holds or `timeoutMs` has passed; true when it holds.
    bool PumpUntil(const std::function<bool()> &done, DWORD timeoutMs);
    // Runs the message loop for this long.
    void Pump(DWORD milliseconds);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    std::vector<_DEVICE_STATE> received_;
};
