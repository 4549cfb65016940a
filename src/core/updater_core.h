// The portable core as the main window holds it: the shared values, the
// device commands, the registry and the update sequence, wired to the
// window, the device library, the waits and the trace.
//
// Window side, in short:
//   OnInitDialog        state.SetStatusLine, state.firmwarePath, commands.OpenDeviceLink
//   MSG_DEVICE_MONITOR  registry.OnDeviceMonitor(wParam, (const _DEVICE_STATE *)lParam)
//   Update clicked      if (state.updateEnabled == 1) update.StartUpdate()
//   TIMER_UPDATE_WAIT   update.OnUpdateWaitTimer()
//   TIMER_UPDATE_POLL   update.OnUpdatePollTimer()
//   closing             refused while update.IsUpdateBusy(); update.JoinWorker() before the end
#pragma once

#include "device_commands.h"
#include "device_registry.h"
#include "program_state.h"
#include "update_sequence.h"

struct UpdaterCore {
    UpdaterCore(const HidDeviceApi &api, MainWindow &window, Waiter &waiter, DebugSink &debug)
        : commands(api, state, window, waiter, debug), registry(state, window, commands, debug),
          update(api, state, window, commands, waiter, debug)
    {}

    // Declared in the order of construction; the update sequence goes first
    // at destruction and joins its worker while the rest still exists.
    ProgramState state;
    DeviceCommands commands;
    DeviceRegistry registry;
    UpdateSequence update;
};
