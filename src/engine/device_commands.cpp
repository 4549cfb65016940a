#include "device_commands.h"

#include "boundary_guard.h"
#include "device_text.h"
#include "utf8_text.h"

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

DeviceCommands::DeviceCommands(const HidDeviceApi &api, ProgramState &state, MainWindow &window, EngineEvents &events,
                               Waiter &waiter, DebugSink &debug)
    : api_(api), state_(state), window_(window), events_(events), waiter_(waiter), debug_(debug),
      writer_(api, state.DeviceList)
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
        window_.ShowWrongDeviceWarning();
        return 0;
    }
    QueryFirmwareVersion();
    return 1;
}

void DeviceCommands::QueryFirmwareVersion(uint64_t answersSince)
{
    Report buffer = MakeCommandReport(COMMAND_VERSION_QUERY);
    // Both transfers go to the id looked up once: the reply belongs to the
    // collection that got the query.
    const uint32_t deviceId = writer_.CommandCollectionId();
    writer_.SendCommandTo(deviceId, buffer);
    waiter_.Wait(VERSION_SEND_WAIT_MS);
    writer_.ReadCommandReply(deviceId, buffer);
    waiter_.Wait(VERSION_READ_WAIT_MS);
    // The buffer still holds the query (7, 0x80) when nothing was read; a
    // reply under another report id is not a version.
    if (buffer[0] == REPORT_ID_COMMAND && buffer[1] != COMMAND_VERSION_QUERY) {
        NoteVersionAnswer({buffer[1], buffer[2]});
        return;
    }
    // An input report that answered while this query waited is the answer:
    // the empty read must not erase it.
    if (state_.VersionAnswers() != answersSince)
        return;
    state_.SetVersion(std::nullopt);
    events_.OnVersionRead(std::nullopt);
}

void DeviceCommands::NoteVersionAnswer(const VersionNumbers &version)
{
    // The version is stored before anyone hears of it, so that the repaint
    // an answer causes shows it.
    state_.SetVersion(version);
    state_.CountVersionAnswer();
    state_.versionAnswered = 1;
    state_.firmwareMissing = 0;
    events_.OnVersionRead(version);
}

void DeviceCommands::NoteFirmwareMissing()
{
    state_.firmwareMissing = 1;
    events_.OnFirmwareMissing();
}

void DeviceCommands::OnInputReport(const uint8_t *report)
{
    debug_.Write(InputReportLine(report));
    if (report[0] != REPORT_ID_COMMAND)
        return;
    NoteVersionAnswer({report[1], report[2]});
}

void DeviceCommands::NoteException(const char *boundary, const char *text)
{
    debug_.Write(u"exception at " + Utf8ToUtf16(boundary) + u": " + Utf8ToUtf16(text) + u"\n");
}

void DeviceCommands::ReopenAndSendCommand3()
{
    // The re-opening takes a second (its version query): a stop that came
    // meanwhile still keeps the unit from restarting.
    if (OpenDeviceLink() == 0 || state_.stopRequested != 0)
        return;
    writer_.SendCommand(MakeCommandReport(COMMAND_3));
}

void DeviceCommands::CloseDeviceLink()
{
    api_.stopWatching(0);
    DetachInputReceiver(this);
    state_.deviceOpen = 0;
}
