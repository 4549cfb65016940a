#include "hid_collection_win.h"

#include "boundary_guard_win.h"
#include "hid_scan_win.h"
#include "overlapped_transfer_win.h"
#include "thread_end.h"

#include <algorithm>
#include <system_error>

#include "hid_device_api.h"

namespace {

// A write that the device does not take within this time is cancelled and
// fails (ordinals 4 and 5 return 0), even if it completes as it is cancelled.
constexpr DWORD WRITE_TIMEOUT_MS = 1000;

// The errors a handle gets once its device has gone: Windows says the device
// is not connected; Wine denies access to a device that is being deleted.
bool MeansDeviceGone(DWORD error) { return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_ACCESS_DENIED; }

} // namespace

std::unique_ptr<HidCollection> HidCollection::Open(const std::wstring &path, std::string name, InputSink sink,
                                                   FailureLog &openFailures)
{
    UniqueHandle device(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!device.Valid()) {
        const DWORD error = GetLastError();
        openFailures.SystemFailure("opening " + name + " (" + DebugText(path) + ")", error);
        return nullptr;
    }
    const auto caps = ReadHidCaps(device.Get(), name, openFailures);
    if (!caps)
        return nullptr;
    UniqueHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stopEvent.Valid()) {
        const DWORD error = GetLastError();
        openFailures.SystemFailure("CreateEvent for " + name, error);
        return nullptr;
    }
    std::unique_ptr<HidCollection> collection(new HidCollection(std::move(device), std::move(stopEvent),
                                                                std::move(name), caps->InputReportByteLength,
                                                                caps->OutputReportByteLength, std::move(sink)));
    if (collection->inputLength_ == 0)
        return collection;
    try {
        collection->reader_ = std::thread([reader = collection.get()] {
            GuardWin32Boundary("collection reader thread", [reader] { reader->ReadLoop(); });
        });
    } catch (const std::system_error &error) {
        openFailures.Failure("starting the reader thread of " + collection->name_, error.what());
        return nullptr;
    }
    return collection;
}

HidCollection::HidCollection(UniqueHandle device, UniqueHandle stopEvent, std::string name, std::size_t inputLength,
                             std::size_t outputLength, InputSink sink)
    : device_(std::move(device)), stopEvent_(std::move(stopEvent)), name_(std::move(name)), inputLength_(inputLength),
      outputLength_(outputLength), sink_(std::move(sink))
{}

HidCollection::~HidCollection()
{
    SetEvent(stopEvent_.Get());
    replies_.Close();
    // The last owner may be the input callback on the reader itself.
    JoinUnlessSelf(reader_);
}

bool HidCollection::WriteOutputReport(const uint8_t *report, std::size_t length)
{
    if (outputLength_ == 0)
        return false;
    std::vector<uint8_t> buffer(outputLength_, 0);
    std::copy_n(report, std::min(length, outputLength_), buffer.begin());
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.Valid()) {
        const DWORD error = GetLastError();
        failures_.SystemFailure("CreateEvent for a write to " + name_, error);
        return false;
    }
    const Transfer transfer =
        RunOverlapped(device_.Get(), done.Get(), nullptr, WRITE_TIMEOUT_MS, [&](OVERLAPPED &overlapped) {
            return WriteFile(device_.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped);
        });
    switch (transfer.end) {
    case Transfer::End::Done:
        if (transfer.bytes > 0)
            return true;
        failures_.Failure("WriteFile to " + name_, "no bytes written");
        return false;
    case Transfer::End::TimedOut:
        failures_.Failure("WriteFile to " + name_, "not taken within " + std::to_string(WRITE_TIMEOUT_MS) + " ms");
        return false;
    case Transfer::End::Failed: NoteTransferFailure("WriteFile to", transfer.error); return false;
    case Transfer::End::Stopped: return false;
    }
    return false;
}

bool HidCollection::WriteWithoutReportId(const uint8_t *data, std::size_t length)
{
    std::vector<uint8_t> report(length + 1, 0);
    std::copy_n(data, length, report.begin() + 1);
    return WriteOutputReport(report.data(), report.size());
}

// Reads input reports until the collection is closed or goes away. Each is
// handed over in a buffer of at least INPUT_REPORT_BYTES, zero-filled past
// the report, because the receiver reads that many.
void HidCollection::ReadLoop()
{
    std::vector<uint8_t> buffer(std::max<std::size_t>(inputLength_, INPUT_REPORT_BYTES));
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.Valid()) {
        const DWORD error = GetLastError();
        failures_.SystemFailure("CreateEvent for the reads from " + name_, error);
        return;
    }
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0);
        const Transfer transfer =
            RunOverlapped(device_.Get(), done.Get(), stopEvent_.Get(), INFINITE, [&](OVERLAPPED &overlapped) {
                return ReadFile(device_.Get(), buffer.data(), static_cast<DWORD>(inputLength_), nullptr, &overlapped);
            });
        if (transfer.end == Transfer::End::Stopped)
            return; // closed: the read was cancelled on purpose
        if (transfer.end != Transfer::End::Done) {
            // Said once: the reader ends here, whether its device went away
            // (unplugged, re-enumerating) or the read failed otherwise.
            NoteTransferFailure("ReadFile from", transfer.error);
            return;
        }
        if (transfer.bytes == 0)
            continue;
        replies_.Deliver(buffer.data(), transfer.bytes);
        sink_(buffer.data(), transfer.bytes);
    }
}

void HidCollection::NoteTransferFailure(const char *operation, DWORD code)
{
    if (MeansDeviceGone(code))
        deviceGone_ = true;
    failures_.SystemFailure(std::string(operation) + " " + name_, code);
}
