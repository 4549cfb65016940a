// One open hidraw node of a watched collection: its writes, its reader
// thread, and whether the node is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hidapi_port.h"
#include "reply_slot.h"

class HidrawNode {
public:
    struct Callbacks {
        std::function<void(const uint8_t *, std::size_t)> input; // every input report, from the reader thread
        std::function<void()> gone;                              // the node failed: its device has left
        std::function<void(const std::string &)> failure;        // a failure line
    };

    // Opens the node twice: one handle for writes, one for the reader, so that
    // a write never waits for a read in progress (hidapi handles are not for
    // two threads at once). Null with `failure` filled when either open fails.
    static std::unique_ptr<HidrawNode> Open(HidapiPort &port, const std::string &path, Callbacks callbacks,
                                            HidapiOpenFailure &failure);
    // Stops and joins the reader.
    ~HidrawNode();
    HidrawNode(const HidrawNode &) = delete;
    HidrawNode &operator=(const HidrawNode &) = delete;

    const std::string &Path() const { return path_; }
    // The device has left this node; the handle is never used again.
    bool Gone() const { return gone_.load(); }
    ReplySlot &Replies() { return replies_; }

    // Sends bytes as they are (a numbered report: report id first). True only
    // when the node took all of them.
    bool Write(const uint8_t *bytes, std::size_t length, const char *what);

private:
    HidrawNode(std::string path, std::unique_ptr<HidapiNode> writer, std::unique_ptr<HidapiNode> reader,
               Callbacks callbacks);
    void ReadUntilStopped();
    void MarkGone();

    const std::string path_;
    std::mutex writeMutex_;
    std::unique_ptr<HidapiNode> writer_;
    std::unique_ptr<HidapiNode> reader_;
    Callbacks callbacks_;
    ReplySlot replies_;
    std::atomic<bool> gone_{false};
    std::atomic<bool> stop_{false};
    bool writeFailureSaid_ = false; // guarded by writeMutex_
    std::thread thread_;
};
