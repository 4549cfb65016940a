// The update engine: the shared values, the device commands, the registry and
// the update sequence over one state, wired to a host window, the device
// library, the waits and the trace. The main window hosts one; the command
// line hosts one in a message-only window on a thread of its own. Either way
// the host window's thread is the engine's: the registry and the timers run
// there, the transfer on the update worker.
//
// Host side, in short:
//   start               state.SetStatusLine, state.firmwarePath, commands.OpenDeviceLink
//   MSG_DEVICE_MONITOR  OnDeviceMonitor(wParam, (const _DEVICE_STATE *)lParam)
//   WM_TIMER            OnTimer(timerId): the update's wait and poll timers
//   update              if (state.updateEnabled == 1) update.StartUpdate()
//   closing             refused while update.IsUpdateBusy(); update.RequestStop(),
//                       update.JoinWorker() before the end
#pragma once

#include "device_commands.h"
#include "device_registry.h"
#include "program_state.h"
#include "update_sequence.h"

struct UpdateEngine {
    UpdateEngine(const HidDeviceApi &api, MainWindow &window, Waiter &waiter, DebugSink &debug)
        : commands(api, state, window, waiter, debug), registry(state, window, commands, debug),
          update(api, state, window, commands, waiter, debug)
    {}

    // A notification of the library's.
    intptr_t OnDeviceMonitor(uintptr_t wParam, const _DEVICE_STATE *record)
    {
        return registry.OnDeviceMonitor(wParam, record);
    }
    // The update's own timers; false for any other.
    bool OnTimer(uint32_t timerId)
    {
        switch (timerId) {
        case TIMER_UPDATE_WAIT: update.OnUpdateWaitTimer(); return true;
        case TIMER_UPDATE_POLL: update.OnUpdatePollTimer(); return true;
        default: return false;
        }
    }

    // Declared in the order of construction; the update sequence goes first
    // at destruction and joins its worker while the rest still exists.
    ProgramState state;
    DeviceCommands commands;
    DeviceRegistry registry;
    UpdateSequence update;
};
