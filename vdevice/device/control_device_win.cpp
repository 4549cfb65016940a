/*
 * Sends requests to the bus driver through one overlapped device handle. Short requests go through
 * Call, directly or by way of Exchange, and are finished when the method returns. Taking output
 * reports is the one request left outstanding: StartTake issues it, and FinishTake or CancelTake
 * ends it. It has its own event and OVERLAPPED, so other requests can run in the meantime. Open
 * has to succeed before the rest is used. A failed request leaves its text in error_ and returns
 * false or an empty result.
 */
#include "control_device_win.h"
#include "system_error_text_win.h"

#include <algorithm>

bool ControlDevice::Open()
{
    // Without FILE_FLAG_OVERLAPPED Windows would run the requests on this handle one after
    // another, and a Call would hang behind a take that waits for reports.
    device_ = UniqueHandle(CreateFileW(Q7N0V_CONTROL_USER_PATH, GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                       nullptr));
    if (!device_.Valid()) {
        error_ = SystemErrorText("open \\\\.\\Q7N0VirtualControl");
        return false;
    }
    // Both events are manual-reset and start unsignalled. A completion stays visible until
    // ResetEvent, however many waits have seen it.
    callEvent_ = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    takeEvent_ = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!callEvent_.Valid() || !takeEvent_.Valid()) {
        error_ = SystemErrorText("CreateEvent");
        return false;
    }
    return true;
}

// A request that the driver answers at once, on the overlapped handle.
bool ControlDevice::Call(uint32_t code, const void *input, DWORD inputLength, void *output, DWORD outputLength,
                         DWORD &returned, const char *what)
{
    // The OVERLAPPED is on the stack, so Call must not return while the request is running. The
    // one callEvent_ serves every Call, so calls must not overlap each other.
    OVERLAPPED overlapped{};
    overlapped.hEvent = callEvent_.Get();
    ResetEvent(callEvent_.Get());
    returned = 0;
    // A false return with ERROR_IO_PENDING means the request was accepted and will finish later;
    // only other errors are failures. The byte count is not asked for here because
    // GetOverlappedResult delivers it.
    if (!DeviceIoControl(device_.Get(), code, const_cast<void *>(input), inputLength, output, outputLength, nullptr,
                         &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
        error_ = SystemErrorText(what);
        return false;
    }
    if (!GetOverlappedResult(device_.Get(), &overlapped, &returned, TRUE)) {
        error_ = SystemErrorText(what);
        return false;
    }
    return true;
}

// A request with one record in and one record out.
template <typename Reply, typename Request>
std::optional<Reply> ControlDevice::Exchange(uint32_t code, const Request &request, const char *what)
{
    // Zeroed first, so bytes the driver does not fill read as zero.
    Reply reply{};
    DWORD returned = 0;
    if (!Call(code, &request, sizeof request, &reply, sizeof reply, returned, what))
        return std::nullopt;
    return reply;
}

std::optional<Q7N0V_STATE> ControlDevice::State()
{
    Q7N0V_STATE state{};
    DWORD returned = 0;
    if (!Call(Q7N0V_IOCTL_GET_STATE, nullptr, 0, &state, sizeof state, returned, "get the bus state"))
        return std::nullopt;
    // The length is tested first, so a reply of another size is turned down before its version
    // field is looked at. No Windows call failed here, hence the fixed text in place of a system
    // error.
    if (returned != sizeof state || state.protocolVersion != Q7N0V_PROTOCOL_VERSION) {
        error_ = "the bus driver speaks another protocol version";
        return std::nullopt;
    }
    return state;
}

std::optional<Q7N0V_STATE> ControlDevice::SetUnit(uint32_t unit, bool attached, uint16_t vendorId, uint16_t productId,
                                                  const std::wstring &serial)
{
    Q7N0V_UNIT_REQUEST request{};
    request.unit = unit;
    request.attached = attached ? 1 : 0;
    request.vendorId = vendorId;
    request.productId = productId;
    // A serial beyond the limit is cut without an error. The record was zeroed, so the places
    // after a shorter one stay zero.
    const std::size_t count = std::min<std::size_t>(serial.size(), Q7N0V_SERIAL_MAX_LENGTH);
    std::copy_n(serial.begin(), count, request.serial);
    return Exchange<Q7N0V_STATE>(Q7N0V_IOCTL_SET_UNIT, request, attached ? "plug the unit in" : "pull the unit out");
}

std::optional<Q7N0V_PRESENCE_RESULT> ControlDevice::SetPresence(uint32_t unit, uint32_t collection, bool present)
{
    const Q7N0V_PRESENCE presence{unit, collection, present ? 1u : 0u};
    return Exchange<Q7N0V_PRESENCE_RESULT>(Q7N0V_IOCTL_SET_PRESENCE, presence,
                                           present ? "make a collection arrive" : "make a collection leave");
}

std::optional<uint32_t> ControlDevice::SendInput(uint32_t unit, const uint8_t *report, uint32_t length)
{
    Q7N0V_INPUT_REPORT input{};
    input.unit = unit;
    // The report is cut to what the record holds. The caller's buffer must have at least this many
    // bytes, since copy_n reads them all.
    input.length = std::min<uint32_t>(length, Q7N0V_REPORT_BYTES);
    std::copy_n(report, input.length, input.report);
    const auto result = Exchange<Q7N0V_INPUT_RESULT>(Q7N0V_IOCTL_SEND_INPUT, input, "send an input report");
    if (!result)
        return std::nullopt;
    // The outcome is the driver's answer to a request that went through; an empty optional means
    // the request itself failed.
    return result->outcome;
}

bool ControlDevice::ResetUnit(uint32_t unit)
{
    Q7N0V_TAKE_REQUEST request{unit};
    DWORD returned = 0;
    return Call(Q7N0V_IOCTL_RESET_UNIT, &request, sizeof request, nullptr, 0, returned, "reset the unit");
}

bool ControlDevice::ArmRefusal(const Q7N0V_REFUSAL &refusal)
{
    DWORD returned = 0;
    return Call(Q7N0V_IOCTL_ARM_REFUSAL, &refusal, sizeof refusal, nullptr, 0, returned, "arm a refused write");
}

bool ControlDevice::StartTake(uint32_t unit)
{
    // Only one take can be outstanding. While it is, the call succeeds without a new request and
    // the unit passed in has no effect.
    if (takePending_)
        return true;
    // The request, the OVERLAPPED and the buffer are members because the system goes on using them
    // after this method returns. They must stay in place and unchanged until the take has ended.
    takeRequest_.unit = unit;
    takeOverlapped_ = OVERLAPPED{};
    takeOverlapped_.hEvent = takeEvent_.Get();
    ResetEvent(takeEvent_.Get());
    if (!DeviceIoControl(device_.Get(), Q7N0V_IOCTL_TAKE_OUTPUT, &takeRequest_, sizeof takeRequest_, takeBuffer_.data(),
                         static_cast<DWORD>(sizeof takeBuffer_), nullptr, &takeOverlapped_) &&
        GetLastError() != ERROR_IO_PENDING) {
        error_ = SystemErrorText("take output reports");
        return false;
    }
    // Finished at once or later, the event is signalled either way.
    takePending_ = true;
    return true;
}

std::vector<Q7N0V_OUTPUT_REPORT> ControlDevice::FinishTake()
{
    std::vector<Q7N0V_OUTPUT_REPORT> reports;
    if (!takePending_)
        return reports;
    DWORD returned = 0;
    // Blocks until the take has ended, so a caller that must not wait should first see takeEvent_
    // signalled.
    const BOOL done = GetOverlappedResult(device_.Get(), &takeOverlapped_, &returned, TRUE);
    // Cleared before the result is tested, so that a failed take can be started again.
    takePending_ = false;
    if (!done) {
        error_ = SystemErrorText("take output reports");
        return reports;
    }
    // Only whole reports count: a remainder smaller than one record is dropped by the division.
    const std::size_t count = std::min<std::size_t>(returned / sizeof(Q7N0V_OUTPUT_REPORT), takeBuffer_.size());
    reports.assign(takeBuffer_.begin(), takeBuffer_.begin() + count);
    return reports;
}

void ControlDevice::CancelTake()
{
    if (!takePending_)
        return;
    // Naming the OVERLAPPED cancels the take alone and leaves a running Call untouched.
    CancelIoEx(device_.Get(), &takeOverlapped_);
    DWORD returned = 0;
    // Cancelling is only a request. Waiting here keeps the members from being reused while the
    // system may still write to them. Reports that arrived before the cancel took effect are
    // discarded.
    GetOverlappedResult(device_.Get(), &takeOverlapped_, &returned, TRUE);
    takePending_ = false;
}
