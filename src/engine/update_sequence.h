// The update sequence: the enter-update command, the two window timers that
// wait for the device to come back, and the worker that sends the image and
// confirms it by reading the version back. It tells its host what happened
// through EngineEvents: the phases, the progress and one outcome per update.
//
// StartUpdate and the timer handlers run on the window thread. The worker
// runs SendFwToDevice on its own thread; it reaches the window only through
// the thread-safe calls of MainWindow (post, request a timer).
#pragma once

#include "debug_sink.h"
#include "device_commands.h"
#include "engine_events.h"
#include "firmware_check.h"
#include "main_window.h"
#include "program_state.h"
#include "waiter.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

constexpr uint32_t HEADER_WAIT_MS = 500;     // after the header, before the first packet
constexpr uint32_t PACKET_WAIT_MS = 5;       // after each packet ...
constexpr uint32_t PACKET_LONG_WAIT_MS = 15; // ... but this after every 32nd, from packet 0
constexpr size_t PACKETS_PER_LONG_WAIT = 32;
constexpr int VERSION_ATTEMPTS = 10; // version queries after a transfer

// "pacing header_ms=500 packet_ms=5 long_ms=15 long_every=32\n" from the
// constants above: the worker traces the waits it keeps, so that whoever
// measures them needs no copy of the figures.
std::u16string PacingDebugLine();

class UpdateSequence {
public:
    UpdateSequence(ProgramState &state, MainWindow &window, DeviceCommands &commands, EngineEvents &events,
                   Waiter &waiter, DebugSink &debug);
    // Joins the worker.
    ~UpdateSequence();
    UpdateSequence(const UpdateSequence &) = delete;
    UpdateSequence &operator=(const UpdateSequence &) = delete;

    // The Update button (the host checks updateEnabled) with the firmware
    // file read and checked once for the whole update, restarts included. A
    // refused file ends the update at once with its outcome, before anything
    // is sent; does nothing while an update runs.
    void StartUpdate(const CheckedFirmwareImage &file);
    // TIMER_UPDATE_WAIT: stop it, arm TIMER_UPDATE_POLL.
    void OnUpdateWaitTimer();
    // TIMER_UPDATE_POLL: once the device is complete, stop it and start the
    // worker, or first send the enter-update command again if it was refused.
    void OnUpdatePollTimer();

    // From the enter-update command until the update's outcome, and while
    // the worker runs: the device may be half written, so the window must
    // not close now.
    bool IsUpdateBusy() const { return running_ != 0 || workerRunning_ != 0; }
    // The program is ending: the worker stops before its next packet or
    // query and starts nothing again; an update that waits for the device
    // ends. Any thread.
    void RequestStop();
    // Stops the engine unless an update has sent its enter-update command:
    // true when stopped (nothing more goes out), false when an update has
    // begun and must run to its outcome. Any thread; the check and the
    // sending of the command are one step, so no command slips past it.
    bool StopUnlessCommitted();
    // At most `limit` restarts of one update after a transfer that was not
    // confirmed, then the update fails; a negative limit restarts without
    // end, as the window does.
    void SetRestartLimit(int limit) { restartLimit_ = limit; }
    // At most `ticks` polls (one a second, after the ten seconds' wait) with
    // the device away before the update ends as gone; negative: no limit.
    void SetAwayLimit(int ticks) { awayLimit_ = ticks; }
    // The restarts of the update that the last StartUpdate began.
    int Restarts() const { return restarts_; }
    // Wait for the worker to end (window thread; at once when it is not busy).
    void JoinWorker();

    // The worker's whole job: send header and packets, read the version
    // back, then finish or start again. Public so that tests can run it on a
    // thread of their own.
    void SendFwToDevice(const FirmwareImage &image);

    // A refused write's debug line names what it carried.
    static std::u16string RefusedWriteLine(const std::u16string &what);

private:
    enum class TimerRoute { Direct, ThroughWindow };
    // StartUpdate's steps; the worker arms the wait timer through the window.
    void BeginUpdate(TimerRoute route);
    // The device took the header and every packet, or the outcome to report
    // should the transfer be the last one allowed.
    bool SendImage(const FirmwareImage &image, UpdateOutcome &failure);
    // The whole update once more, from the enter-update command, or its end
    // with `failure` once the restarts are used up.
    void RestartUpdate(const UpdateOutcome &failure);
    // The outcome, once per update.
    void EndUpdate(const UpdateOutcome &outcome);
    // Ends an update that the worker could not finish: the user can close the
    // window or click Update again.
    void EndFailedUpdate(const UpdateOutcome &outcome);
    // Where an exception that escapes the worker is reported: a debug line.
    std::function<void(const char *, const char *)> WorkerReport();

    ProgramState &state_;
    MainWindow &window_;
    DeviceCommands &commands_;
    EngineEvents &events_;
    Waiter &waiter_;
    DebugSink &debug_;
    std::shared_ptr<const FirmwareImage> image_; // the update's image, for every transfer
    std::thread worker_;
    std::atomic<int> workerRunning_{0};
    std::atomic<int> running_{0}; // an update has begun and has no outcome yet
    std::atomic<int> restartLimit_{-1};
    std::atomic<int> awayLimit_{-1};
    std::atomic<int> restarts_{0};
    std::atomic<int> awayTicks_{0};
    // Whether the engine may still be stopped before anything is sent.
    enum Commitment { COMMIT_OPEN, COMMIT_STOPPED, COMMIT_TAKEN };
    std::atomic<int> commitment_{COMMIT_OPEN};
    // What became of the last enter-update command, with the list's change
    // count from before it.
    enum EnterResult { ENTER_TAKEN, ENTER_REFUSED_WHILE_AWAY, ENTER_REFUSED_WHILE_PRESENT };
    std::atomic<int> enterResult_{ENTER_TAKEN};
    std::atomic<uint64_t> changesBeforeEnter_{0};
};
