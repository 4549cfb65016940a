// The device registry: turns the library's arrival and removal notifications
// into DeviceList and the flags that allow an update. Runs on the window
// thread, from the main window's handling of MSG_DEVICE_MONITOR.
#pragma once

#include "debug_sink.h"
#include "device_commands.h"
#include "main_window.h"
#include "program_state.h"

#include <cstdint>

class DeviceRegistry {
public:
    DeviceRegistry(ProgramState &state, MainWindow &window, DeviceCommands &commands, DebugSink &debug);

    // MSG_DEVICE_MONITOR: wParam 1 and a record with state 1 (opened) or 0
    // (closed) are handled; anything else is ignored. The record is copied and
    // not kept. Always returns 1, the window procedure's answer.
    intptr_t OnDeviceMonitor(uintptr_t wParam, const _DEVICE_STATE *record);

private:
    void OnOpened(const _DEVICE_STATE &record);
    void OnClosed(const _DEVICE_STATE &record);

    ProgramState &state_;
    MainWindow &window_;
    DeviceCommands &commands_;
    DebugSink &debug_;
};
