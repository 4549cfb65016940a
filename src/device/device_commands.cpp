#include "device_commands.h"

#include "boundary_guard.h"
#include "device_text.h"

#include <mutex>

namespace {

// The library's callback carries no usable context, so the one receiver of
// input reports is kept here. The lock lets a DeviceCommands detach itself
// while the library may be calling in from its own thread.
std::mutex receiverMutex;
DeviceCommands *inputReceiver = nullptr;

// Called on the library's own thread: nothing may unwind into the library.
void HIDDEVICE_CALL InputReportTrampoline(uintptr_t /*context*/, const uint8_t *report, uintptr_t /*length*/)
{
    GuardBoundary(
        "input report callback",
        [report] {
            std::lock_guard<std::mutex> lock(receiverMutex);
            if (inputReceiver != nullptr && report != nullptr)
                inputReceiver->OnInputReport(report);
        },
        [](const char *boundary, const char *text) {
            std::lock_guard<std::mutex> lock(receiverMutex);
            if (inputReceiver != nullptr)
                inputReceiver->NoteException(boundary, text);
        });
}

void AttachInputReceiver(DeviceCommands *receiver)
{
    std::lock_guard<std::mutex> lock(receiverMutex);
    inputReceiver = receiver;
}

void DetachInputReceiver(DeviceCommands *receiver)
{
    std::lock_guard<std::mutex> lock(receiverMutex);
    if (inputReceiver == receiver)
        inputReceiver = nullptr;
}

} // namespace

Report MakeCommandReport(uint8_t command, uint8_t byte2, uint8_t byte3)
{
    return Report{REPORT_ID_COMMAND, command, byte2, byte3, 0, 0, 0, 0};
}

DeviceCommands::DeviceCommands(const HidDeviceApi &api, ProgramState &state, MainWindow &window, Waiter &waiter,
                               DebugSink &debug)
    : api_(api), state_(state), window_(window), waiter_(waiter), debug_(debug)
{}

DeviceCommands::~DeviceCommands() { DetachInputReceiver(this); }

int DeviceCommands::OpenDeviceLink()
{
    if (state_.deviceOpen != 0)
        api_.stopWatching(0);
    const DeviceFilter filter = MakeQ7N0Filter();
    api_.setFilter(&filter, 0);
    AttachInputReceiver(this);
    api_.setInputCallback(&InputReportTrampoline, 0);
    const int32_t started = api_.startWatching(window_.Handle(), MSG_DEVICE_MONITOR, 0);
    state_.deviceOpen = started;
    if (started == 0) {
        window_.ShowWarning(state_.texts.Get(KEY_WRONG_DEVICE));
        return 0;
    }
    QueryFirmwareVersion();
    return 1;
}

void DeviceCommands::QueryFirmwareVersion()
{
    Report buffer = MakeCommandReport(COMMAND_VERSION_QUERY);
    // Both transfers go to the id looked up once: the reply belongs to the
    // collection that got the query.
    const uint32_t deviceId = state_.DeviceList.FindDeviceId(COMMAND_USAGE, COMMAND_USAGE_PAGE);
    api_.writeReport(deviceId, buffer.data(), REPORT_LENGTH, 0);
    waiter_.Wait(VERSION_SEND_WAIT_MS);
    api_.readReport(deviceId, buffer.data(), REPORT_LENGTH, 0);
    waiter_.Wait(VERSION_READ_WAIT_MS);
    const bool answered = buffer[1] != COMMAND_VERSION_QUERY;
    state_.SetFirmwareVersion(answered ? VersionText(buffer[1], buffer[2]) : std::u16string());
    // The text is stored before the flag, so the repaint it causes shows it.
    if (answered)
        NoteVersionAnswer();
}

void DeviceCommands::NoteVersionAnswer()
{
    state_.versionAnswered = 1;
    // A device that answers has its firmware: the normal texts come back,
    // unless an update has put its own text on the status line meanwhile.
    if (state_.firmwareMissing.exchange(0) != 0 &&
        state_.ReplaceStatusLine(state_.texts.Get(KEY_STATUS_FIRMWARE_MISSING), state_.texts.Get(KEY_STATUS_READY)))
        window_.InvalidateArea(STATUS_LINE_FULL_WIDTH);
    state_.versionChanged = 1;
}

void DeviceCommands::ShowFirmwareMissing()
{
    state_.firmwareMissing = 1;
    state_.SetStatusLine(state_.texts.Get(KEY_STATUS_FIRMWARE_MISSING));
    window_.InvalidateArea(STATUS_LINE_FULL_WIDTH);
    state_.versionChanged = 1; // repaints the version area with its dash
}

void DeviceCommands::OnInputReport(const uint8_t *report)
{
    debug_.Write(InputReportLine(report));
    if (report[0] != REPORT_ID_COMMAND)
        return;
    state_.SetFirmwareVersion(VersionText(report[1], report[2]));
    NoteVersionAnswer();
}

void DeviceCommands::NoteException(const char *boundary, const char *text)
{
    debug_.Write(u"exception at " + WidenAscii(boundary) + u": " + WidenAscii(text) + u"\n");
}

void DeviceCommands::ReopenAndSendCommand3()
{
    if (OpenDeviceLink() == 0)
        return;
    SendCommandReport(MakeCommandReport(COMMAND_3));
}

void DeviceCommands::CloseDeviceLink()
{
    api_.stopWatching(0);
    DetachInputReceiver(this);
    state_.deviceOpen = 0;
}

bool DeviceCommands::SendCommandReport(const Report &report)
{
    const uint32_t deviceId = state_.DeviceList.FindDeviceId(COMMAND_USAGE, COMMAND_USAGE_PAGE);
    return api_.writeReport(deviceId, report.data(), REPORT_LENGTH, 0) != 0;
}
