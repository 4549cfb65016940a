#include "hidraw_node.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "boundary_guard.h"
#include "hid_device_api.h"

namespace {

// How long one read waits before the reader looks whether it should stop: the
// longest a node's close waits for its reader.
constexpr int READ_SLICE_MS = 50;
// hidraw hands over a whole report per read; the Q7N0's are 8 bytes.
constexpr std::size_t READ_BUFFER_BYTES = 64;

} // namespace

std::unique_ptr<HidrawNode> HidrawNode::Open(HidapiPort &port, const std::string &path, Callbacks callbacks,
                                             HidapiOpenFailure &failure)
{
    std::unique_ptr<HidapiNode> writer = port.Open(path, failure);
    if (!writer)
        return nullptr;
    std::unique_ptr<HidapiNode> reader = port.Open(path, failure);
    if (!reader)
        return nullptr;
    return std::unique_ptr<HidrawNode>(
        new HidrawNode(path, std::move(writer), std::move(reader), std::move(callbacks)));
}

HidrawNode::HidrawNode(std::string path, std::unique_ptr<HidapiNode> writer, std::unique_ptr<HidapiNode> reader,
                       Callbacks callbacks)
    : path_(std::move(path)), writer_(std::move(writer)), reader_(std::move(reader)),
      callbacks_(std::move(callbacks))
{
    thread_ = std::thread([this] {
        GuardBoundary(
            "the hidraw reader", [this] { ReadUntilStopped(); },
            [this](const char *boundary, const char *text) {
                if (callbacks_.failure)
                    callbacks_.failure(std::string("HidDevice: exception at ") + boundary + ": " + text);
            });
    });
}

HidrawNode::~HidrawNode()
{
    stop_ = true;
    thread_.join();
}

bool HidrawNode::Write(const uint8_t *bytes, std::size_t length, const char *what)
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (gone_)
        return false;
    const int written = writer_->Write(bytes, length);
    if (written == static_cast<int>(length))
        return true;
    const int number = written < 0 ? writer_->ErrorNumber() : 0;
    if (!writeFailureSaid_ && callbacks_.failure) {
        writeFailureSaid_ = true; // said once: a stale node fails every write alike
        const std::string reason =
            written < 0 ? writer_->Error() : std::to_string(written) + " of " + std::to_string(length) + " bytes taken";
        callbacks_.failure("HidDevice: write to " + std::string(what) + " at " + path_ + " failed: " + reason);
    }
    // A node whose device has left answers ENODEV; it never comes back under
    // this handle. EIO is a write the device failed (a stalled SET_REPORT):
    // the node stays.
    if (number == ENODEV || number == ENXIO)
        MarkGone();
    return false;
}

void HidrawNode::ReadUntilStopped()
{
    std::array<uint8_t, READ_BUFFER_BYTES> buffer{};
    while (!stop_) {
        buffer.fill(0);
        const int read = reader_->Read(buffer.data(), buffer.size(), READ_SLICE_MS);
        if (read < 0) {
            if (!stop_ && callbacks_.failure)
                callbacks_.failure("HidDevice: read from " + path_ + " failed: " + reader_->Error());
            MarkGone();
            return;
        }
        if (read == 0)
            continue;
        const auto length = static_cast<std::size_t>(read);
        // The callback may read INPUT_REPORT_BYTES; the buffer is zero past the
        // report. It hears of the report before ordinal 6 can return it.
        if (callbacks_.input)
            callbacks_.input(buffer.data(), std::max<std::size_t>(length, INPUT_REPORT_BYTES));
        replies_.Deliver(buffer.data(), length);
    }
}

void HidrawNode::MarkGone()
{
    if (gone_.exchange(true))
        return;
    replies_.Close();
    if (callbacks_.gone)
        callbacks_.gone();
}
