// One recorder standing in for everything the engine talks to: the device
// library's ordinals, the host window (and the repaints the window's status
// line asks for), the waits and the trace. Every call lands in one ordered
// event list, so a test can check the exact interleaving of reports,
// progress messages and waits. The engine's events go to a list of their
// own, so that a test reads them as the conversation with the host. Thread-safe.
#pragma once

#include "debug_sink.h"
#include "engine_events.h"
#include "hid_device_api.h"
#include "main_window.h"
#include "test_text.h" // Narrow, for the texts the recorder's users check
#include "waiter.h"
#include "window_layout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Events are text, e.g.
//   "ord5 id=1 07 80 00 00 00 00 00 00"   report through an ordinal
//   "ord4 id=2 01 02 03 04 05 06 07 08 refused"   a write the library failed
//   "ord7 filter", "ord8", "ord2 hwnd=4660 msg=0x502", "ord3"
//   "post 0x600 3 0"   "invalidate 15,83,215,118"
//   "arm 532 10000"   "stop 532"   "request 532 10000"
//   "warning wrong device"
// Engine events, e.g.
//   "presence 1"  "ready"  "version 2.5"  "version none"  "missing"
//   "phase waiting"  "progress 0/3"  "outcome finished 2.5"
//   "outcome write-refused packet 1 transfers=2"  "outcome file-refused damaged"
//   "wait 15"   "precise on"   "precise off"
class CoreRecorder final : public MainWindow, public Waiter, public DebugSink, public EngineEvents {
public:
    static constexpr uintptr_t WINDOW_HANDLE = 0x1234;

    // Becomes the target of the ordinal table that Api() returns (one at a
    // time: the table holds plain function pointers).
    CoreRecorder();
    ~CoreRecorder() override;

    const HidDeviceApi &Api() const { return api_; }

    // What ordinal 2 returns (nonzero: watching).
    void SetStartWatchingResult(int32_t result);
    // Called for each ordinal 6 read with the read's 1-based number; may fill the buffer.
    void SetReadReply(std::function<void(int readNumber, uint8_t *buffer)> reply);
    // Called on the recording thread after each event is recorded, outside
    // the recorder's lock: lets a test act at an exact point of a sequence.
    void SetEventHook(std::function<void(const std::string &event)> hook);
    // Called with each write's event (as recorded, without " refused");
    // true makes ordinal 4 or 5 fail that write.
    void SetWriteRefusal(std::function<bool(const std::string &event)> refuse);
    // Sends an input report to the callback that ordinal 8 registered.
    void DeliverInputReport(const std::array<uint8_t, 9> &report);

    std::vector<std::string> Events() const;
    // Events that start with `prefix`.
    std::vector<std::string> EventsStartingWith(const std::string &prefix) const;
    std::vector<std::u16string> DebugLines() const;
    std::vector<std::string> EngineEventsSeen() const;
    void Clear();

    // MainWindow
    uintptr_t Handle() const override { return WINDOW_HANDLE; }
    void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void ArmTimer(uint32_t timerId, uint32_t milliseconds) override;
    void StopTimer(uint32_t timerId) override;
    void RequestTimer(uint32_t timerId, uint32_t milliseconds) override;
    void ShowWrongDeviceWarning() override;
    // The window's repaints, as its status line asks for them.
    void InvalidateArea(const WindowRect &area);
    // Waiter
    void Wait(uint32_t milliseconds) override;
    void BeginPreciseWaits() override;
    void EndPreciseWaits() override;
    // DebugSink
    void Write(const std::u16string &line) override;
    // EngineEvents
    void OnUnitPresence(bool complete) override;
    void OnUnitReady() override;
    void OnVersionRead(const std::optional<VersionNumbers> &version) override;
    void OnFirmwareMissing() override;
    void OnPhase(UpdatePhase phase) override;
    void OnProgress(size_t packet, size_t packets) override;
    void OnOutcome(const UpdateOutcome &outcome) override;

    // The ordinals, reached through the table.
    int32_t OnStartWatching(uintptr_t window, uint32_t message);
    void OnStopWatching();
    // 1, or 0 for a write the refusal picks.
    int32_t OnReport(int ordinal, uint32_t deviceId, const uint8_t *bytes);
    void OnReadReport(uint32_t deviceId, uint8_t *buffer);
    void OnSetFilter(const DeviceFilter *filter);
    void OnSetInputCallback(InputReportCallback callback);

private:
    void Record(std::string event);
    void RecordEngineEvent(std::string event);

    HidDeviceApi api_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::u16string> debugLines_;
    std::vector<std::string> engineEvents_;
    int32_t startWatchingResult_ = 1;
    int readCount_ = 0;
    std::function<void(int, uint8_t *)> readReply_;
    std::function<void(const std::string &)> eventHook_;
    std::function<bool(const std::string &)> refuseWrite_;
    InputReportCallback inputCallback_ = nullptr;
};

// "2.5", or "none".
std::string VersionName(const std::optional<VersionNumbers> &version);
// "finished 2.5", "write-refused packet 1 transfers=2", ...: the outcome as
// the recorder lists it.
std::string OutcomeName(const UpdateOutcome &outcome);

// "07 80 00 ..." for the bytes of a report.
std::string HexBytes(const uint8_t *bytes, size_t count);
// A notification record as the library delivers it.
_DEVICE_STATE DeviceState(uint32_t state, uint32_t id, uint16_t usage, uint16_t usagePage);
