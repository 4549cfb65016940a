// One watched HID collection, open for overlapped reads and writes, with the
// thread that reads its input reports.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reply_slot.h"
#include "scoped_handles_win.h"

class HidCollection {
public:
    // Receives every input report on the reader thread; at least
    // INPUT_REPORT_BYTES are readable at the address.
    using InputSink = std::function<void(const uint8_t *report, std::size_t length)>;

    // Opens the collection and starts its reader; null when it cannot be opened.
    static std::unique_ptr<HidCollection> Open(const std::wstring &path, InputSink sink);
    ~HidCollection();
    HidCollection(const HidCollection &) = delete;
    HidCollection &operator=(const HidCollection &) = delete;

    // Sends one output report: byte 0 the report id, padded with zeros to the
    // collection's output report length. False when it did not go out in time.
    bool WriteOutputReport(const uint8_t *report, std::size_t length);
    // Firmware data carries no report id: the stack still wants one first, 0.
    bool WriteWithoutReportId(const uint8_t *data, std::size_t length);

    ReplySlot &Replies() { return replies_; }

private:
    HidCollection(UniqueHandle device, std::size_t inputLength, std::size_t outputLength, InputSink sink);
    void ReadLoop();

    UniqueHandle device_;
    UniqueHandle stopEvent_;
    const std::size_t inputLength_;
    const std::size_t outputLength_;
    InputSink sink_;
    ReplySlot replies_;
    std::thread reader_;
};
