// The device registry: turns the library's arrival and removal notifications
// into DeviceList and the flags that allow an update. Runs on the window
// thread, from the host window's handling of MSG_DEVICE_MONITOR.
#pragma once

#include "debug_sink.h"
#include "device_commands.h"
#include "engine_events.h"
#include "main_window.h"
#include "program_state.h"

#include <cstdint>

// When a complete arrival sends command 3 (while skipCommand3 allows it).
enum class ArrivalCommand3 {
    Always,     // every time: the window's rule
    AtOpenOnly, // only for the first complete arrival after the link opened:
                // a host that waits for the unit's return itself
    Never,      // never: a host that only looks and restarts nothing
};

class DeviceRegistry {
public:
    DeviceRegistry(ProgramState &state, MainWindow &window, DeviceCommands &commands, EngineEvents &events,
                   DebugSink &debug, ArrivalCommand3 command3 = ArrivalCommand3::Always);

    // MSG_DEVICE_MONITOR: wParam 1 and a record with state 1 (opened) or 0
    // (closed) are handled; anything else is ignored. The record is copied and
    // not kept. Always returns 1, the window procedure's answer.
    intptr_t OnDeviceMonitor(uintptr_t wParam, const _DEVICE_STATE *record);

private:
    void OnOpened(const _DEVICE_STATE &record);
    void OnClosed(const _DEVICE_STATE &record);
    bool MaySendCommand3() const;

    ProgramState &state_;
    MainWindow &window_;
    DeviceCommands &commands_;
    EngineEvents &events_;
    DebugSink &debug_;
    const ArrivalCommand3 command3_;
    bool command3Sent_ = false;
};
