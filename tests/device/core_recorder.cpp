/*
 * Stands in for the device library, the window, the timers and the engine's listener, and turns
 * what reaches it into lines of text that a test can compare. Calls through the api_ table reach
 * free functions, which pass them to the one live recorder; its On methods write the line and
 * return what the test has set up. Device, window, timer and wait calls share one list in order of
 * arrival, while engine events and debug lines have lists of their own. One mutex guards the lists
 * and the hooks, and hooks are called after it is released.
 */
#include "core_recorder.h"

#include <cstdio>
#include <cstring>

namespace {

// The table holds plain function pointers, which carry no object, so the recorder is found through
// this pointer. It is null outside a recorder's life, and a second recorder would take over the
// calls of the first, so only one may live at a time.
CoreRecorder *target = nullptr;

int32_t HIDDEVICE_CALL StartWatching(uintptr_t window, uint32_t message, uint32_t)
{
    return target->OnStartWatching(window, message);
}
int32_t HIDDEVICE_CALL StopWatching(uint32_t)
{
    target->OnStopWatching();
    return 1;
}
int32_t HIDDEVICE_CALL WriteData(uint32_t deviceId, const uint8_t *data, uint32_t length, uint32_t)
{
    // Data of another length is answered with 1 and leaves no event, because OnReport reads
    // exactly REPORT_LENGTH bytes. A test that misses a write should look at the length first.
    return length == REPORT_LENGTH ? target->OnReport(ORDINAL_WRITE_DATA, deviceId, data) : 1;
}
int32_t HIDDEVICE_CALL WriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length, uint32_t)
{
    return length == REPORT_LENGTH ? target->OnReport(ORDINAL_WRITE_REPORT, deviceId, report) : 1;
}
int32_t HIDDEVICE_CALL ReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length, uint32_t)
{
    // With another length the buffer is left untouched and the read is not counted.
    if (length == REPORT_LENGTH)
        target->OnReadReport(deviceId, buffer);
    return 1;
}
int32_t HIDDEVICE_CALL SetFilter(const DeviceFilter *filter, uint32_t)
{
    target->OnSetFilter(filter);
    return 1;
}
int32_t HIDDEVICE_CALL SetInputCallback(InputReportCallback callback, uint32_t)
{
    target->OnSetInputCallback(callback);
    return 1;
}

} // namespace

// Two lower case digits per byte with single spaces between: 0x0a and 0xff give "0a ff". A count
// of zero gives an empty string.
std::string HexBytes(const uint8_t *bytes, size_t count)
{
    std::string text;
    // Room for a space, two digits and the terminator.
    char pair[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", static_cast<unsigned>(bytes[i]));
        text += pair;
    }
    return text;
}

_DEVICE_STATE DeviceState(uint32_t state, uint32_t id, uint16_t usage, uint16_t usagePage)
{
    // The braces set the fields that are not filled below to zero, so records made from equal
    // arguments are alike.
    _DEVICE_STATE record{};
    record.state = state;
    record.dwDeviceID = id;
    record.usage = usage;
    record.usagePage = usagePage;
    return record;
}

CoreRecorder::CoreRecorder()
{
    api_.startWatching = &StartWatching;
    api_.stopWatching = &StopWatching;
    api_.writeData = &WriteData;
    api_.writeReport = &WriteReport;
    api_.readReport = &ReadReport;
    api_.setFilter = &SetFilter;
    api_.setInputCallback = &SetInputCallback;
    // From here on the functions in the table have a recorder to call.
    target = this;
}

CoreRecorder::~CoreRecorder() { target = nullptr; }

// The hook is copied under the lock and called after it, so it may call Events() or set another
// hook without locking the mutex twice. The event is already in the list by then. Calls from
// several threads may run the hook at the same time.
void CoreRecorder::Record(std::string event)
{
    std::function<void(const std::string &)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        hook = eventHook_;
    }
    if (hook)
        hook(event);
}

// An empty function switches the hook off. A call that has already copied the old hook may still
// run it.
void CoreRecorder::SetEventHook(std::function<void(const std::string &)> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    eventHook_ = std::move(hook);
}

void CoreRecorder::SetStartWatchingResult(int32_t result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    startWatchingResult_ = result;
}

// The reply gets the number of the read, counted from 1, and the caller's buffer to fill.
void CoreRecorder::SetReadReply(std::function<void(int, uint8_t *)> reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    readReply_ = std::move(reply);
}

// Plays the library's side of an incoming report: the callback runs on the calling thread, outside
// the lock, so it may use the recorder. Without a registered callback the report is dropped
// silently.
void CoreRecorder::DeliverInputReport(const std::array<uint8_t, 9> &report)
{
    InputReportCallback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback = inputCallback_;
    }
    if (callback != nullptr)
        callback(0, report.data(), report.size());
}

std::vector<std::string> CoreRecorder::Events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// Works on the copy that Events() returns and takes no lock itself, since Events() takes it. An
// empty prefix matches every event.
std::vector<std::string> CoreRecorder::EventsStartingWith(const std::string &prefix) const
{
    std::vector<std::string> matching;
    for (const std::string &event : Events()) {
        if (event.compare(0, prefix.size(), prefix) == 0)
            matching.push_back(event);
    }
    return matching;
}

std::vector<std::u16string> CoreRecorder::DebugLines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return debugLines_;
}

// Empties the three lists only. The hooks, the input callback, the set results and the read count
// stay, so after two reads and a Clear the next read is still number 3.
void CoreRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    debugLines_.clear();
    engineEvents_.clear();
}

void CoreRecorder::PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The longest line is 57 characters: 8 hex digits, two numbers of up to 20 characters and the
    // fixed text. It fits with its terminator.
    char text[64];
    std::snprintf(text, sizeof text, "post 0x%x %llu %lld", message, static_cast<unsigned long long>(wParam),
                  static_cast<long long>(lParam));
    Record(text);
}

void CoreRecorder::InvalidateArea(const WindowRect &area)
{
    Record("invalidate " + std::to_string(area.left) + "," + std::to_string(area.top) + "," +
           std::to_string(area.right) + "," + std::to_string(area.bottom));
}

void CoreRecorder::ArmTimer(uint32_t timerId, uint32_t milliseconds)
{
    Record("arm " + std::to_string(timerId) + " " + std::to_string(milliseconds));
}

void CoreRecorder::StopTimer(uint32_t timerId) { Record("stop " + std::to_string(timerId)); }

// Written as "request", not "arm", so a test can tell which of the two calls set the timer.
void CoreRecorder::RequestTimer(uint32_t timerId, uint32_t milliseconds)
{
    Record("request " + std::to_string(timerId) + " " + std::to_string(milliseconds));
}

void CoreRecorder::ShowWrongDeviceWarning() { Record("warning wrong device"); }

std::string VersionName(const std::optional<VersionNumbers> &version)
{
    return version ? std::to_string(version->major) + "." + std::to_string(version->minor) : "none";
}

std::string OutcomeName(const UpdateOutcome &outcome)
{
    // Added only where a case below uses it. The outcomes for a refused file, a unit that is gone,
    // a stop and an abort say nothing about transfers.
    const std::string transfers = " transfers=" + std::to_string(outcome.transfers);
    switch (outcome.kind) {
    case OutcomeKind::Finished: return "finished " + VersionName(outcome.versionAfter) + transfers;
    case OutcomeKind::WriteRefused:
        switch (outcome.refusedWrite) {
        case RefusedWrite::EnterUpdate: return "write-refused enter-update" + transfers;
        case RefusedWrite::Header: return "write-refused header" + transfers;
        case RefusedWrite::Packet:
            return "write-refused packet " + std::to_string(outcome.refusedPacket) + transfers;
        }
        // Reached only if refusedWrite holds none of the listed values; the result is then "?".
        break;
    case OutcomeKind::NoVersion: return "no-version" + transfers;
    case OutcomeKind::FileRefused: return std::string("file-refused ") + FirmwareFileProblem(outcome.fileStatus);
    case OutcomeKind::UnitGone: return "unit-gone";
    case OutcomeKind::Stopped: return "stopped";
    case OutcomeKind::Aborted: return "aborted";
    }
    return "?";
}

// Engine events go into their own list and do not reach the event hook, so their order against
// device calls cannot be read from the lists.
void CoreRecorder::OnUnitPresence(bool complete) { RecordEngineEvent(complete ? "presence 1" : "presence 0"); }
void CoreRecorder::OnUnitReady() { RecordEngineEvent("ready"); }
void CoreRecorder::OnVersionRead(const std::optional<VersionNumbers> &version)
{
    RecordEngineEvent("version " + VersionName(version));
}
void CoreRecorder::OnFirmwareMissing() { RecordEngineEvent("missing"); }
void CoreRecorder::OnPhase(UpdatePhase phase)
{
    // Indexed by the value of the phase, so the names must follow the order of UpdatePhase, and a
    // phase added there needs its name at the same place here.
    const char *names[] = {"waiting", "sending", "confirming", "restarting"};
    RecordEngineEvent(std::string("phase ") + names[static_cast<int>(phase)]);
}
void CoreRecorder::OnProgress(size_t packet, size_t packets)
{
    RecordEngineEvent("progress " + std::to_string(packet) + "/" + std::to_string(packets));
}
void CoreRecorder::OnOutcome(const UpdateOutcome &outcome) { RecordEngineEvent("outcome " + OutcomeName(outcome)); }

void CoreRecorder::RecordEngineEvent(std::string event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    engineEvents_.push_back(std::move(event));
}

std::vector<std::string> CoreRecorder::EngineEventsSeen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return engineEvents_;
}

// Returns at once, so code under test runs through its waits without spending the time. Only the
// length that was asked for is kept.
void CoreRecorder::Wait(uint32_t milliseconds) { Record("wait " + std::to_string(milliseconds)); }
void CoreRecorder::BeginPreciseWaits() { Record("precise on"); }
void CoreRecorder::EndPreciseWaits() { Record("precise off"); }

void CoreRecorder::Write(const std::u16string &line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    debugLines_.push_back(line);
}

int32_t CoreRecorder::OnStartWatching(uintptr_t window, uint32_t message)
{
    char text[64];
    std::snprintf(text, sizeof text, "ord2 hwnd=%llu msg=0x%x", static_cast<unsigned long long>(window), message);
    // Record takes the mutex itself, so the lock below may only come after it; the other order
    // would lock twice on one thread.
    Record(text);
    std::lock_guard<std::mutex> lock(mutex_);
    return startWatchingResult_;
}

void CoreRecorder::OnStopWatching() { Record("ord3"); }

// The refusal is asked before the event is recorded and sees the line without its ending. If it
// says yes, " refused" is added and the write returns 0, otherwise 1. The hook in Record therefore
// sees the final line, before the writer gets its answer.
int32_t CoreRecorder::OnReport(int ordinal, uint32_t deviceId, const uint8_t *bytes)
{
    const std::string event =
        "ord" + std::to_string(ordinal) + " id=" + std::to_string(deviceId) + " " + HexBytes(bytes, REPORT_LENGTH);
    std::function<bool(const std::string &)> refuse;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refuse = refuseWrite_;
    }
    const bool refused = refuse && refuse(event);
    Record(refused ? event + " refused" : event);
    return refused ? 0 : 1;
}

// Stays in force until it is replaced, and Clear does not remove it. An empty function lets writes
// through again.
void CoreRecorder::SetWriteRefusal(std::function<bool(const std::string &event)> refuse)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refuseWrite_ = std::move(refuse);
}

// Records the buffer as the caller filled it, before the reply changes it, so the event shows the
// request and not the answer. The read is counted even when no reply is set, and then the buffer
// keeps its contents.
void CoreRecorder::OnReadReport(uint32_t deviceId, uint8_t *buffer)
{
    Record("ord6 id=" + std::to_string(deviceId) + " " + HexBytes(buffer, REPORT_LENGTH));
    std::function<void(int, uint8_t *)> reply;
    int readNumber;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readNumber = ++readCount_;
        reply = readReply_;
    }
    if (reply)
        reply(readNumber, buffer);
}

void CoreRecorder::OnSetFilter(const DeviceFilter *filter)
{
    // The filter is copied out as raw bytes, so the event shows its exact layout in memory, and a
    // changed field or padding changes the text.
    uint8_t bytes[sizeof(DeviceFilter)];
    std::memcpy(bytes, filter, sizeof bytes);
    Record("ord7 " + HexBytes(bytes, sizeof bytes));
}

void CoreRecorder::OnSetInputCallback(InputReportCallback callback)
{
    Record("ord8");
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept for DeliverInputReport. A null callback is stored as well and stops the delivery.
    inputCallback_ = callback;
}
