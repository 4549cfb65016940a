// The update engine's face: open the link, start an update, stop and close,
// and read-only views of where the unit stands. Inside, the shared state, the
// device commands, the registry and the update sequence; outside, a host
// window where the library's notifications and the update's timers arrive,
// and the events that tell the host what happened. The main window hosts
// one; the command line hosts one per unit on a thread of its own. Either way
// the host window's thread is the engine's: the registry and the timers run
// there, the transfer on the update worker.
//
// Host side, in short:
//   start               Open()
//   MSG_DEVICE_MONITOR  OnDeviceMonitor(wParam, (const _DEVICE_STATE *)lParam)
//   WM_TIMER            OnTimer(timerId): the update's wait and poll timers
//   update              StartUpdate(ReadFirmwareFile(path))
//   closing             refused while IsUpdateBusy(); Close() before the end
#pragma once

#include "debug_sink.h"
#include "device_commands.h"
#include "device_registry.h"
#include "engine_events.h"
#include "firmware_check.h"
#include "main_window.h"
#include "program_state.h"
#include "update_sequence.h"
#include "waiter.h"

struct EngineOptions {
    ArrivalCommand3 arrivalCommand3 = ArrivalCommand3::Always;
    int restartLimit = -1;   // restarts after an unconfirmed transfer; negative: without end
    int awayLimitTicks = -1; // polls with the unit away before it counts as gone; negative: none
};

class UpdateEngine {
public:
    UpdateEngine(const HidDeviceApi &api, MainWindow &window, EngineEvents &events, Waiter &waiter, DebugSink &debug,
                 const EngineOptions &options = {});
    UpdateEngine(const UpdateEngine &) = delete;
    UpdateEngine &operator=(const UpdateEngine &) = delete;

    // Opens the link and asks the version, as the window's initialisation
    // does: the opening counts as not open until the registry sees the unit
    // complete. 1 when open, 0 after the wrong-device warning. Host thread.
    int Open();
    // Asks the version once more (a second; host thread).
    void QueryVersion() { commands_.QueryFirmwareVersion(); }
    // Starts an update with the file read and checked once for all of it,
    // while updates are enabled; false when they are not (nothing happens).
    // Host thread.
    bool StartUpdate(const CheckedFirmwareImage &file);
    // Any thread: see UpdateSequence.
    void RequestStop() { update_.RequestStop(); }
    bool StopUnlessCommitted() { return update_.StopUnlessCommitted(); }
    // Stops, waits for the worker (which may still re-open the link) and
    // closes the link so that the library's threads stop calling in. Host
    // thread, at the end.
    void Close();

    // A notification of the library's.
    intptr_t OnDeviceMonitor(uintptr_t wParam, const _DEVICE_STATE *record)
    {
        return registry_.OnDeviceMonitor(wParam, record);
    }
    // The update's own timers; false for any other.
    bool OnTimer(uint32_t timerId);

    // Read-only views, any thread.
    const ProgramState &State() const { return state_; }
    // For tests that set a state up directly; hosts only read it.
    ProgramState &StateForTesting() { return state_; }
    bool IsUpdateBusy() const { return update_.IsUpdateBusy(); }
    int Restarts() const { return update_.Restarts(); }

private:
    // Declared in the order of construction; the update sequence goes first
    // at destruction and joins its worker while the rest still exists.
    ProgramState state_;
    DeviceCommands commands_;
    DeviceRegistry registry_;
    UpdateSequence update_;
};
