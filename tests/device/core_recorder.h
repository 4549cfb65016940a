// One recorder standing in for everything the core talks to: the device
// library's ordinals, the main window, the waits and the trace. Every call
// lands in one ordered event list, so a test can check the exact
// interleaving of reports, progress messages and waits. Thread-safe.
#pragma once

#include "debug_sink.h"
#include "hid_device_api.h"
#include "main_window.h"
#include "test_text.h" // Narrow, for the texts the recorder's users check
#include "waiter.h"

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
//   "warning Please plug in correct device model"
//   "wait 15"   "precise on"   "precise off"
class CoreRecorder final : public MainWindow, public Waiter, public DebugSink {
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
    void Clear();

    // MainWindow
    uintptr_t Handle() const override { return WINDOW_HANDLE; }
    void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void InvalidateArea(const WindowRect &area) override;
    void ArmTimer(uint32_t timerId, uint32_t milliseconds) override;
    void StopTimer(uint32_t timerId) override;
    void RequestTimer(uint32_t timerId, uint32_t milliseconds) override;
    void ShowWarning(const std::u16string &text) override;
    // Waiter
    void Wait(uint32_t milliseconds) override;
    void BeginPreciseWaits() override;
    void EndPreciseWaits() override;
    // DebugSink
    void Write(const std::u16string &line) override;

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

    HidDeviceApi api_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::u16string> debugLines_;
    int32_t startWatchingResult_ = 1;
    int readCount_ = 0;
    std::function<void(int, uint8_t *)> readReply_;
    std::function<void(const std::string &)> eventHook_;
    std::function<bool(const std::string &)> refuseWrite_;
    InputReportCallback inputCallback_ = nullptr;
};

// "07 80 00 ..." for the bytes of a report.
std::string HexBytes(const uint8_t *bytes, size_t count);
// A notification record as the library delivers it.
_DEVICE_STATE DeviceState(uint32_t state, uint32_t id, uint16_t usage, uint16_t usagePage);
