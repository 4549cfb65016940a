// The update sequence: the enter-update command, the two window timers that
// wait for the device to come back, and the worker that sends the image and
// confirms it by reading the version back.
//
// StartUpdate and the timer handlers run on the window thread. The worker
// runs SendFwToDevice on its own thread; it reaches the window only through
// the thread-safe calls of MainWindow (post, invalidate, request a timer).
#pragma once

#include "debug_sink.h"
#include "device_commands.h"
#include "firmware_image.h"
#include "hid_device_api.h"
#include "main_window.h"
#include "program_state.h"
#include "waiter.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

constexpr uint8_t COMMAND_ENTER_UPDATE = 0x30;
constexpr uint8_t COMMAND_TRANSFER_HEADER = 0x32;
constexpr uint32_t HEADER_WAIT_MS = 500;     // after the header, before the first packet
constexpr uint32_t PACKET_WAIT_MS = 5;       // after each packet ...
constexpr uint32_t PACKET_LONG_WAIT_MS = 15; // ... but this after every 32nd, from packet 0
constexpr size_t PACKETS_PER_LONG_WAIT = 32;
constexpr int VERSION_ATTEMPTS = 10; // version queries after a transfer

// [7, 0x32, size bits 15-8, size bits 7-0, 0, 0, 0, 0]: only the low 16 bits.
Report MakeTransferHeader(size_t imageSize);
// Image bytes 8k to 8k + 7, zero beyond the image.
Report MakeDataPacket(const FirmwareImage &image, size_t packetIndex);
// n / 8 + 1: a last packet of zeros follows an image that fills whole packets.
size_t PacketCount(size_t imageSize);
// "pacing header_ms=500 packet_ms=5 long_ms=15 long_every=32\n" from the
// constants above: the worker traces the waits it keeps, so that whoever
// measures them needs no copy of the figures.
std::u16string PacingDebugLine();

class UpdateSequence {
public:
    UpdateSequence(const HidDeviceApi &api, ProgramState &state, MainWindow &window, DeviceCommands &commands,
                   Waiter &waiter, DebugSink &debug);
    // Joins the worker.
    ~UpdateSequence();
    UpdateSequence(const UpdateSequence &) = delete;
    UpdateSequence &operator=(const UpdateSequence &) = delete;

    // The Update button (the window checks updateEnabled). Refuses a bad
    // firmware file with its status text and sends nothing; does nothing while
    // the worker runs.
    void StartUpdate();
    // TIMER_UPDATE_WAIT: stop it, arm TIMER_UPDATE_POLL.
    void OnUpdateWaitTimer();
    // TIMER_UPDATE_POLL: once the device is complete, stop it and start the
    // worker, or first send the enter-update command again if it was refused.
    void OnUpdatePollTimer();

    // The worker is sending or confirming; the window must not close now.
    bool IsUpdateBusy() const { return busy_ != 0; }
    // The program is ending (the session ends, or the message loop ended):
    // the worker stops before its next packet or query and starts nothing
    // again. Any thread.
    void RequestStop() { stopRequested_ = 1; }
    // At most `limit` restarts of one update after a transfer that was not
    // confirmed, then the update fails; a negative limit restarts without
    // end, as the window does.
    void SetRestartLimit(int limit) { restartLimit_ = limit; }
    // The restarts of the update that the last StartUpdate began.
    int Restarts() const { return restarts_; }
    // Wait for the worker to end (window thread; at once when it is not busy).
    void JoinWorker();

    // The worker's whole job: check and read the file, send header and
    // packets, read the version back, then finish or start again. Public so
    // that tests can run it on a thread of their own.
    void SendFwToDevice();

    // A refused write's debug line names what it carried.
    static std::u16string RefusedWriteLine(const std::u16string &what);

private:
    enum class TimerRoute { Direct, ThroughWindow };
    // StartUpdate's steps; the worker arms the wait timer through the window.
    void BeginUpdate(TimerRoute route);
    void SetStatus(const std::u16string &text);
    void RefuseFile(const std::u16string &reason);
    // True when the device took the header and every packet.
    bool SendImage(const FirmwareImage &image);
    // The whole update once more, from the enter-update command.
    void RestartUpdate();
    // The enter-update command was refused and the device never left: it
    // stayed where it was, so the update ends here.
    void EndRefusedUpdate();
    // Where an exception that escapes the worker is reported: a debug line.
    std::function<void(const char *, const char *)> WorkerReport();
    void EndFailedUpdate();

    const HidDeviceApi &api_;
    ProgramState &state_;
    MainWindow &window_;
    DeviceCommands &commands_;
    Waiter &waiter_;
    DebugSink &debug_;
    std::thread worker_;
    std::atomic<int> busy_{0};
    std::atomic<int> stopRequested_{0};
    std::atomic<int> restartLimit_{-1};
    std::atomic<int> restarts_{0};
    // What became of the last enter-update command, with the list's change
    // count from before it.
    enum EnterResult { ENTER_TAKEN, ENTER_REFUSED_WHILE_AWAY, ENTER_REFUSED_WHILE_PRESENT };
    std::atomic<int> enterResult_{ENTER_TAKEN};
    std::atomic<uint64_t> changesBeforeEnter_{0};
};
