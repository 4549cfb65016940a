// What the engine needs from its host window: the main window, the command
// line's message-only window, or a recorder in tests. What the engine has to
// tell goes through EngineEvents; this is only the window as a place where
// the library's notifications and the update's timers arrive.
//
// Threads: the calls marked "any thread" may come from the update worker or
// the library's callback thread as well as from the window thread; the others
// come from the window thread only.
#pragma once

#include <cstdint>

// Posted to the main window with the transfer's progress (wParam the packet
// index, 100 once confirmed, 0 to reset the bar; lParam not used by the window).
constexpr uint32_t MSG_PROGRESS = 0x600;

constexpr uint32_t TIMER_REFRESH = 20481;   // 100 ms, repaints when versionChanged is set
constexpr uint32_t TIMER_UPDATE_WAIT = 532; // 10 s after the enter-update command
constexpr uint32_t TIMER_UPDATE_POLL = 533; // 1 s, until the device is complete again
constexpr uint32_t UPDATE_WAIT_MS = 10000;
constexpr uint32_t UPDATE_POLL_MS = 1000;

class MainWindow {
public:
    virtual ~MainWindow() = default;

    // The window handle handed to the device library (ordinal 2). Any thread.
    virtual uintptr_t Handle() const = 0;
    // PostMessage to the window. Any thread.
    virtual void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // Arm (or re-arm) a window timer. Window thread only.
    virtual void ArmTimer(uint32_t timerId, uint32_t milliseconds) = 0;
    // Stop a window timer. Window thread only.
    virtual void StopTimer(uint32_t timerId) = 0;
    // Have the window arm a timer on its own thread soon (e.g. by posting
    // itself a private message); the update worker's way to re-arm the wait
    // timer on a restart. Any thread.
    virtual void RequestTimer(uint32_t timerId, uint32_t milliseconds) = 0;
    // The library refused to start watching: the right device is not
    // attached. The window shows its modal warning box and returns once the
    // user has closed it. Any thread.
    virtual void ShowWrongDeviceWarning() = 0;
};
