#include "update_sequence.h"

#include "boundary_guard.h"
#include "device_text.h"
#include "firmware_check.h"

#include <system_error>

Report MakeTransferHeader(size_t imageSize)
{
    return MakeCommandReport(COMMAND_TRANSFER_HEADER, static_cast<uint8_t>((imageSize >> 8) & 0xFF),
                             static_cast<uint8_t>(imageSize & 0xFF));
}

Report MakeDataPacket(const FirmwareImage &image, size_t packetIndex)
{
    Report packet{};
    for (size_t i = 0; i < packet.size(); ++i) {
        const size_t offset = packetIndex * packet.size() + i;
        packet[i] = offset < image.size ? image.bytes[offset] : 0;
    }
    return packet;
}

size_t PacketCount(size_t imageSize) { return imageSize / REPORT_LENGTH + 1; }

std::u16string PacingDebugLine()
{
    return WidenAscii("pacing header_ms=" + std::to_string(HEADER_WAIT_MS) +
                      " packet_ms=" + std::to_string(PACKET_WAIT_MS) +
                      " long_ms=" + std::to_string(PACKET_LONG_WAIT_MS) +
                      " long_every=" + std::to_string(PACKETS_PER_LONG_WAIT) + "\n");
}

UpdateSequence::UpdateSequence(const HidDeviceApi &api, ProgramState &state, MainWindow &window,
                               DeviceCommands &commands, Waiter &waiter, DebugSink &debug)
    : api_(api), state_(state), window_(window), commands_(commands), waiter_(waiter), debug_(debug)
{}

UpdateSequence::~UpdateSequence() { JoinWorker(); }

void UpdateSequence::JoinWorker()
{
    if (worker_.joinable())
        worker_.join();
}

void UpdateSequence::SetStatus(const std::u16string &text)
{
    // STATUS_AREA fits the sequence's own built-in English texts only; any
    // other text before (a refused file, a refused close, a translation) may
    // reach past it, so then the whole line is repainted and none of the old
    // text is left behind.
    const std::u16string previous = state_.StatusLine();
    const bool fitsStatusArea = previous.empty() || previous == BuiltInText(KEY_STATUS_READY) ||
                                previous == BuiltInText(KEY_STATUS_UPDATING) ||
                                previous == BuiltInText(KEY_STATUS_FINISHED) ||
                                previous == BuiltInText(KEY_STATUS_FAILED);
    state_.SetStatusLine(text);
    window_.InvalidateArea(fitsStatusArea ? STATUS_AREA : STATUS_LINE_FULL_WIDTH);
}

void UpdateSequence::RefuseFile(const std::u16string &reason)
{
    state_.SetStatusLine(reason);
    window_.InvalidateArea(STATUS_LINE_FULL_WIDTH);
}

void UpdateSequence::StartUpdate()
{
    // A second click while the worker runs (the device did not go away, so
    // updateEnabled stayed 1) would start a second transfer over the first.
    if (IsUpdateBusy())
        return;
    restarts_ = 0;
    BeginUpdate(TimerRoute::Direct);
}

void UpdateSequence::BeginUpdate(TimerRoute route)
{
    // Without a window to come back to, the device is left where it is (in
    // update mode after a transfer), and it waits for the next run.
    if (stopRequested_ != 0)
        return;
    const FirmwareFileStatus status = ReadFirmwareFile(state_.firmwarePath).status;
    if (status != FirmwareFileStatus::Valid) {
        RefuseFile(state_.texts.Get(FirmwareFileStatusKey(status)));
        return;
    }
    SetStatus(state_.texts.Get(KEY_STATUS_UPDATING));
    // Read before the command: a device that leaves after it moves the count.
    changesBeforeEnter_ = state_.DeviceList.ChangeCount();
    const bool taken = commands_.SendCommandReport(MakeCommandReport(COMMAND_ENTER_UPDATE));
    if (!taken)
        debug_.Write(RefusedWriteLine(u"enter-update"));
    // A device that was away (unplugged, restarting after a power loss)
    // refuses the command too; the update waits for it as after any
    // enter-update. One that was present may have stayed where it was: the
    // wait timer tells by whether it left meanwhile.
    enterResult_ = taken                               ? ENTER_TAKEN
                   : state_.DeviceList.IsComplete() ? ENTER_REFUSED_WHILE_PRESENT
                                                    : ENTER_REFUSED_WHILE_AWAY;
    if (route == TimerRoute::Direct)
        window_.ArmTimer(TIMER_UPDATE_WAIT, UPDATE_WAIT_MS);
    else
        window_.RequestTimer(TIMER_UPDATE_WAIT, UPDATE_WAIT_MS);
    // While the update runs, complete arrivals neither send command 3 nor
    // enable updates.
    state_.skipCommand3 = 1;
    state_.command3Pending = 0;
}

void UpdateSequence::OnUpdateWaitTimer()
{
    window_.StopTimer(TIMER_UPDATE_WAIT);
    if (enterResult_ == ENTER_REFUSED_WHILE_PRESENT && state_.DeviceList.ChangeCount() == changesBeforeEnter_) {
        enterResult_ = ENTER_TAKEN;
        EndRefusedUpdate();
        return;
    }
    window_.ArmTimer(TIMER_UPDATE_POLL, UPDATE_POLL_MS);
}

void UpdateSequence::EndRefusedUpdate()
{
    // No transfer starts: the device would ignore it and answer its old
    // version. It is still in its mode, and arrivals count as before.
    state_.skipCommand3 = 0;
    SetStatus(state_.texts.Get(KEY_STATUS_FAILED));
    state_.updateEnabled = 1;
}

void UpdateSequence::OnUpdatePollTimer()
{
    if (!state_.DeviceList.IsComplete() || IsUpdateBusy() || stopRequested_ != 0)
        return;
    window_.StopTimer(TIMER_UPDATE_POLL);
    if (enterResult_.exchange(ENTER_TAKEN) != ENTER_TAKEN) {
        // The device never took the command; it is back now in whatever mode
        // it restarted in, and only update mode makes a transfer count.
        BeginUpdate(TimerRoute::Direct);
        return;
    }
    JoinWorker(); // the previous worker has returned; release its thread
    busy_ = 1;
    try {
        worker_ = std::thread([this] {
            if (!GuardBoundary(
                    "update worker", [this] { SendFwToDevice(); }, WorkerReport()))
                GuardBoundary(
                    "update worker", [this] { EndFailedUpdate(); }, WorkerReport());
            busy_ = 0;
        });
    } catch (const std::system_error &) {
        // No thread now: poll again and retry at the next tick.
        busy_ = 0;
        window_.ArmTimer(TIMER_UPDATE_POLL, UPDATE_POLL_MS);
    }
}

std::function<void(const char *, const char *)> UpdateSequence::WorkerReport()
{
    return [this](const char *boundary, const char *text) { commands_.NoteException(boundary, text); };
}

std::u16string UpdateSequence::RefusedWriteLine(const std::u16string &what)
{
    return u"write refused: " + what + u"\n";
}

void UpdateSequence::EndFailedUpdate()
{
    // Whatever the worker left half done, the user can close the window or
    // click Update again; the device, if it is in update mode, waits for that.
    SetStatus(state_.texts.Get(KEY_STATUS_FAILED));
    state_.updateEnabled = 1;
    window_.PostToWindow(MSG_PROGRESS, 0, 0);
}

bool UpdateSequence::SendImage(const FirmwareImage &image)
{
    if (!commands_.SendCommandReport(MakeTransferHeader(image.size))) {
        debug_.Write(RefusedWriteLine(u"header"));
        return false;
    }
    waiter_.Wait(HEADER_WAIT_MS);
    PreciseWaitScope precise(waiter_);
    const size_t packets = PacketCount(image.size);
    for (size_t k = 0; k < packets; ++k) {
        if (stopRequested_ != 0)
            return false;
        state_.progressState = PROGRESS_SENDING;
        window_.PostToWindow(MSG_PROGRESS, k, static_cast<intptr_t>(image.size / 100));
        const Report packet = MakeDataPacket(image, k);
        // Looked up per packet: the id follows the data collection if the
        // library reports it anew during the transfer.
        const uint32_t deviceId = state_.DeviceList.FindDeviceId(DATA_USAGE, DATA_USAGE_PAGE);
        // A packet the device did not take leaves a hole in its image: the
        // rest would land in the wrong place, so this transfer ends here.
        if (api_.writeData(deviceId, packet.data(), REPORT_LENGTH, 0) == 0) {
            debug_.Write(RefusedWriteLine(u"packet " + WidenAscii(std::to_string(k))));
            return false;
        }
        waiter_.Wait(k % PACKETS_PER_LONG_WAIT == 0 ? PACKET_LONG_WAIT_MS : PACKET_WAIT_MS);
    }
    return true;
}

void UpdateSequence::RestartUpdate()
{
    const int limit = restartLimit_;
    if (limit >= 0 && restarts_ >= limit) {
        EndFailedUpdate();
        return;
    }
    ++restarts_;
    state_.skipCommand3 = 1;
    BeginUpdate(TimerRoute::ThroughWindow);
    state_.updateEnabled = 1;
    window_.PostToWindow(MSG_PROGRESS, 0, 0);
}

void UpdateSequence::SendFwToDevice()
{
    debug_.Write(u"SendFwToDevice\n");
    debug_.Write(PacingDebugLine());
    const CheckedFirmwareImage file = ReadFirmwareFile(state_.firmwarePath);
    if (file.status != FirmwareFileStatus::Valid) {
        // The device waits in update mode; the user can mend the file and
        // click Update again.
        RefuseFile(state_.texts.Get(FirmwareFileStatusKey(file.status)));
        state_.updateEnabled = 1;
        return;
    }
    // A transfer with a refused write is never confirmed: whatever version
    // the device answers, its image is not the file's.
    if (!SendImage(file.image)) {
        RestartUpdate();
        return;
    }

    state_.SetFirmwareVersion(u"");
    for (int attempt = 0; attempt < VERSION_ATTEMPTS && stopRequested_ == 0; ++attempt) {
        commands_.QueryFirmwareVersion();
        if (!state_.FirmwareVersion().empty())
            break;
    }

    if (state_.FirmwareVersion().empty()) {
        RestartUpdate();
        return;
    }
    state_.skipCommand3 = 0;
    state_.progressState = PROGRESS_CONFIRMED;
    window_.PostToWindow(MSG_PROGRESS, 100, 0);
    SetStatus(state_.texts.Get(KEY_STATUS_FINISHED));
    if (stopRequested_ == 0)
        commands_.ReopenAndSendCommand3();
}
