// One watched HID collection, open for overlapped reads and writes, with the
// thread that reads its input reports.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "failure_log_win.h"
#include "reply_slot.h"
#include "scoped_handles_win.h"

class HidCollection {
public:
    // Receives every input report on the reader thread; at least
    // INPUT_REPORT_BYTES are readable at the address.
    using InputSink = std::function<void(const uint8_t *report, std::size_t length)>;

    // Opens the collection and starts its reader; null when it cannot be
    // opened, and `openFailures` says why. `name` ("the command collection")
    // names it in the lines of its own failures.
    static std::unique_ptr<HidCollection> Open(const std::wstring &path, std::string name, InputSink sink,
                                               FailureLog &openFailures);
    ~HidCollection();
    HidCollection(const HidCollection &) = delete;
    HidCollection &operator=(const HidCollection &) = delete;

    // Sends one output report: byte 0 the report id, padded with zeros to the
    // collection's output report length. False when it did not go out in time.
    bool WriteOutputReport(const uint8_t *report, std::size_t length);
    // Firmware data carries no report id: the stack still wants one first, 0.
    bool WriteWithoutReportId(const uint8_t *data, std::size_t length);

    ReplySlot &Replies() { return replies_; }

    // True once a read or a write failed because the device is gone: the
    // handle is of no more use, even if a device comes back under the same
    // path, and the collection has to be opened anew.
    bool DeviceGone() const { return deviceGone_; }

private:
    HidCollection(UniqueHandle device, UniqueHandle stopEvent, std::string name, std::size_t inputLength,
                  std::size_t outputLength, InputSink sink);
    void ReadLoop();
    // Says why a read or a write failed, and notes when it means the device is gone.
    void NoteTransferFailure(const char *operation, DWORD code);

    UniqueHandle device_;
    UniqueHandle stopEvent_;
    const std::string name_;
    const std::size_t inputLength_;
    const std::size_t outputLength_;
    InputSink sink_;
    ReplySlot replies_;
    FailureLog failures_;
    std::atomic<bool> deviceGone_{false};
    std::thread reader_;
};
