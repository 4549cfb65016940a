#include "hid_collection_win.h"

#include "hid_stack_win.h"

#include <algorithm>
#include <cstring>

#include "hid_device_api.h"

namespace {

// A write that the device does not take within this time is given up.
constexpr DWORD WRITE_TIMEOUT_MS = 1000;

// Waits for an overlapped transfer; on timeout or stop it is cancelled and
// waited for, so the buffer is never written after this returns.
bool FinishOverlapped(HANDLE device, OVERLAPPED &overlapped, HANDLE stopEvent, DWORD timeoutMs, DWORD &transferred)
{
    const HANDLE events[] = {overlapped.hEvent, stopEvent};
    const DWORD count = stopEvent != nullptr ? 2 : 1;
    const DWORD waited = WaitForMultipleObjects(count, events, FALSE, timeoutMs);
    if (waited != WAIT_OBJECT_0)
        CancelIoEx(device, &overlapped);
    const BOOL done = GetOverlappedResult(device, &overlapped, &transferred, TRUE);
    return waited == WAIT_OBJECT_0 && done;
}

} // namespace

std::unique_ptr<HidCollection> HidCollection::Open(const std::wstring &path, InputSink sink)
{
    UniqueHandle device(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!device.Valid())
        return nullptr;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(device.Get(), &preparsed))
        return nullptr;
    HIDP_CAPS caps{};
    const NTSTATUS status = HidP_GetCaps(preparsed, &caps);
    HidD_FreePreparsedData(preparsed);
    if (status != HIDP_STATUS_SUCCESS)
        return nullptr;
    std::unique_ptr<HidCollection> collection(
        new HidCollection(std::move(device), caps.InputReportByteLength, caps.OutputReportByteLength, std::move(sink)));
    if (!collection->stopEvent_.Valid())
        return nullptr;
    if (collection->inputLength_ > 0)
        collection->reader_ = std::thread(&HidCollection::ReadLoop, collection.get());
    return collection;
}

HidCollection::HidCollection(UniqueHandle device, std::size_t inputLength, std::size_t outputLength, InputSink sink)
    : device_(std::move(device)), stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), inputLength_(inputLength),
      outputLength_(outputLength), sink_(std::move(sink))
{}

HidCollection::~HidCollection()
{
    SetEvent(stopEvent_.Get());
    replies_.Close();
    if (reader_.joinable()) {
        // The last owner may be the input callback on the reader itself.
        if (reader_.get_id() == std::this_thread::get_id())
            reader_.detach();
        else
            reader_.join();
    }
}

bool HidCollection::WriteOutputReport(const uint8_t *report, std::size_t length)
{
    if (outputLength_ == 0)
        return false;
    std::vector<uint8_t> buffer(outputLength_, 0);
    std::copy_n(report, std::min(length, outputLength_), buffer.begin());
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.Valid())
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    DWORD written = 0;
    if (!WriteFile(device_.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    return FinishOverlapped(device_.Get(), overlapped, nullptr, WRITE_TIMEOUT_MS, written) && written > 0;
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
    if (!done.Valid())
        return;
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0);
        OVERLAPPED overlapped{};
        overlapped.hEvent = done.Get();
        ResetEvent(done.Get());
        if (!ReadFile(device_.Get(), buffer.data(), static_cast<DWORD>(inputLength_), nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            return; // gone (unplugged) or closed
        DWORD read = 0;
        if (!FinishOverlapped(device_.Get(), overlapped, stopEvent_.Get(), INFINITE, read))
            return;
        if (read == 0)
            continue;
        replies_.Deliver(buffer.data(), read);
        sink_(buffer.data(), read);
    }
}
