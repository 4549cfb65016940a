#include "update_sequence.h"

#include "boundary_guard.h"
#include "device_text.h"
#include "utf8_text.h"

#include <system_error>

std::u16string PacingDebugLine()
{
    return Utf8ToUtf16("pacing header_ms=" + std::to_string(HEADER_WAIT_MS) +
                      " packet_ms=" + std::to_string(PACKET_WAIT_MS) +
                      " long_ms=" + std::to_string(PACKET_LONG_WAIT_MS) +
                      " long_every=" + std::to_string(PACKETS_PER_LONG_WAIT) + "\n");
}

namespace {

UpdateOutcome OutcomeOf(OutcomeKind kind)
{
    UpdateOutcome outcome;
    outcome.kind = kind;
    return outcome;
}

} // namespace

UpdateSequence::UpdateSequence(ProgramState &state, MainWindow &window, DeviceCommands &commands,
                               EngineEvents &events, Waiter &waiter, DebugSink &debug)
    : state_(state), window_(window), commands_(commands), events_(events), waiter_(waiter), debug_(debug)
{}

UpdateSequence::~UpdateSequence() { JoinWorker(); }

void UpdateSequence::JoinWorker()
{
    if (worker_.joinable())
        worker_.join();
}

void UpdateSequence::RequestStop()
{
    state_.stopRequested = 1;
    // Without a worker nothing else would end an update that waits for the
    // device; a worker ends its own at its next step.
    if (workerRunning_ == 0)
        EndUpdate(OutcomeOf(OutcomeKind::Stopped));
}

bool UpdateSequence::StopUnlessCommitted()
{
    int expected = COMMIT_OPEN;
    if (!commitment_.compare_exchange_strong(expected, COMMIT_STOPPED) && expected != COMMIT_STOPPED)
        return false;
    RequestStop();
    return true;
}

void UpdateSequence::EndUpdate(const UpdateOutcome &outcome)
{
    if (running_.exchange(0) != 0)
        events_.OnOutcome(outcome);
}

void UpdateSequence::StartUpdate(const CheckedFirmwareImage &file)
{
    // A second click while an update runs (the device did not go away, so
    // updateEnabled stayed 1) would start a second update over the first.
    if (IsUpdateBusy())
        return;
    restarts_ = 0;
    running_ = 1;
    if (file.status != FirmwareFileStatus::Valid) {
        UpdateOutcome refused = OutcomeOf(OutcomeKind::FileRefused);
        refused.fileStatus = file.status;
        EndUpdate(refused);
        return;
    }
    image_ = std::make_shared<const FirmwareImage>(file.image);
    BeginUpdate(TimerRoute::Direct);
}

void UpdateSequence::BeginUpdate(TimerRoute route)
{
    // Without a host to come back to, the device is left where it is (in
    // update mode after a transfer), and it waits for the next run.
    int commitment = COMMIT_OPEN;
    if (state_.stopRequested != 0 ||
        (!commitment_.compare_exchange_strong(commitment, COMMIT_TAKEN) && commitment == COMMIT_STOPPED)) {
        EndUpdate(OutcomeOf(OutcomeKind::Stopped));
        return;
    }
    awayTicks_ = 0;
    events_.OnPhase(UpdatePhase::Waiting);
    // Read before the command: a device that leaves after it moves the count.
    changesBeforeEnter_ = state_.DeviceList.ChangeCount();
    const bool taken = commands_.Writer().SendCommand(MakeCommandReport(COMMAND_ENTER_UPDATE));
    if (!taken)
        debug_.Write(RefusedWriteLine(u"enter-update"));
    // A device that was away (unplugged, restarting after a power loss)
    // refuses the command too; the update waits for it as after any
    // enter-update. One that was present may have stayed where it was: the
    // wait timer tells by whether it left meanwhile.
    enterResult_ = taken                            ? ENTER_TAKEN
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
    // A tick that was already queued when the update ended finds nothing to do.
    if (state_.stopRequested != 0 || running_ == 0)
        return;
    if (enterResult_ == ENTER_REFUSED_WHILE_PRESENT && state_.DeviceList.ChangeCount() == changesBeforeEnter_) {
        // No transfer starts: the device would ignore it and answer its old
        // version. It is still in its mode, and arrivals count as before.
        enterResult_ = ENTER_TAKEN;
        state_.skipCommand3 = 0;
        state_.updateEnabled = 1;
        UpdateOutcome refused = OutcomeOf(OutcomeKind::WriteRefused);
        refused.refusedWrite = RefusedWrite::EnterUpdate;
        refused.transfers = restarts_;
        EndUpdate(refused);
        return;
    }
    window_.ArmTimer(TIMER_UPDATE_POLL, UPDATE_POLL_MS);
}

void UpdateSequence::OnUpdatePollTimer()
{
    if (state_.stopRequested != 0 || running_ == 0) {
        window_.StopTimer(TIMER_UPDATE_POLL);
        return;
    }
    if (!state_.DeviceList.IsComplete()) {
        const int limit = awayLimit_;
        if (limit >= 0 && ++awayTicks_ > limit) {
            window_.StopTimer(TIMER_UPDATE_POLL);
            EndUpdate(OutcomeOf(OutcomeKind::UnitGone));
        }
        return;
    }
    if (workerRunning_ != 0)
        return;
    window_.StopTimer(TIMER_UPDATE_POLL);
    if (enterResult_.exchange(ENTER_TAKEN) != ENTER_TAKEN) {
        // The device never took the command; it is back now in whatever mode
        // it restarted in, and only update mode makes a transfer count.
        BeginUpdate(TimerRoute::Direct);
        return;
    }
    JoinWorker(); // the previous worker has returned; release its thread
    // Marked running before the stop is looked at again, so that a stop
    // from another thread either sees the worker or is seen here.
    workerRunning_ = 1;
    if (state_.stopRequested != 0) {
        workerRunning_ = 0;
        EndUpdate(OutcomeOf(OutcomeKind::Stopped));
        return;
    }
    try {
        worker_ = std::thread([this] {
            const std::shared_ptr<const FirmwareImage> image = image_;
            if (!GuardBoundary(
                    "update worker", [this, &image] { SendFwToDevice(*image); }, WorkerReport()))
                GuardBoundary(
                    "update worker", [this] { EndFailedUpdate(OutcomeOf(OutcomeKind::Aborted)); }, WorkerReport());
            workerRunning_ = 0;
        });
    } catch (const std::system_error &) {
        // No thread now: poll again and retry at the next tick.
        workerRunning_ = 0;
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

void UpdateSequence::EndFailedUpdate(const UpdateOutcome &outcome)
{
    // Whatever the worker left half done, the user can close the window or
    // click Update again; the device, if it is in update mode, waits for that.
    state_.updateEnabled = 1;
    EndUpdate(outcome);
    window_.PostToWindow(MSG_PROGRESS, 0, 0);
}

bool UpdateSequence::SendImage(const FirmwareImage &image, UpdateOutcome &failure)
{
    failure = OutcomeOf(OutcomeKind::Stopped);
    if (state_.stopRequested != 0)
        return false;
    const ReportWriter &writer = commands_.Writer();
    if (!writer.SendCommand(MakeTransferHeader(image.size))) {
        debug_.Write(RefusedWriteLine(u"header"));
        failure = OutcomeOf(OutcomeKind::WriteRefused);
        failure.refusedWrite = RefusedWrite::Header;
        return false;
    }
    waiter_.Wait(HEADER_WAIT_MS);
    PreciseWaitScope precise(waiter_);
    const size_t packets = PacketCount(image.size);
    for (size_t k = 0; k < packets; ++k) {
        if (state_.stopRequested != 0)
            return false;
        state_.progressState = PROGRESS_SENDING;
        window_.PostToWindow(MSG_PROGRESS, k, static_cast<intptr_t>(image.size / 100));
        events_.OnProgress(k, packets);
        // A packet the device did not take leaves a hole in its image: the
        // rest would land in the wrong place, so this transfer ends here.
        if (!writer.SendData(MakeDataPacket(image, k))) {
            debug_.Write(RefusedWriteLine(u"packet " + Utf8ToUtf16(std::to_string(k))));
            failure = OutcomeOf(OutcomeKind::WriteRefused);
            failure.refusedWrite = RefusedWrite::Packet;
            failure.refusedPacket = k;
            return false;
        }
        waiter_.Wait(k % PACKETS_PER_LONG_WAIT == 0 ? PACKET_LONG_WAIT_MS : PACKET_WAIT_MS);
    }
    return true;
}

void UpdateSequence::RestartUpdate(const UpdateOutcome &failure)
{
    UpdateOutcome last = failure;
    last.transfers = restarts_ + 1;
    const int limit = restartLimit_;
    if (limit >= 0 && restarts_ >= limit) {
        EndFailedUpdate(last);
        return;
    }
    ++restarts_;
    events_.OnPhase(UpdatePhase::Restarting);
    state_.skipCommand3 = 1;
    BeginUpdate(TimerRoute::ThroughWindow);
    state_.updateEnabled = 1;
    window_.PostToWindow(MSG_PROGRESS, 0, 0);
}

void UpdateSequence::SendFwToDevice(const FirmwareImage &image)
{
    debug_.Write(u"SendFwToDevice\n");
    debug_.Write(PacingDebugLine());
    events_.OnPhase(UpdatePhase::Sending);
    // A transfer with a refused write is never confirmed: whatever version
    // the device answers, its image is not the file's.
    UpdateOutcome failure;
    if (!SendImage(image, failure)) {
        if (failure.kind == OutcomeKind::Stopped)
            EndUpdate(failure);
        else
            RestartUpdate(failure);
        return;
    }

    events_.OnPhase(UpdatePhase::Confirming);
    // An answer from here on counts, whether a query's read or an input
    // report brings it.
    const uint64_t answersSince = state_.VersionAnswers();
    state_.SetVersion(std::nullopt);
    for (int attempt = 0; attempt < VERSION_ATTEMPTS && state_.stopRequested == 0; ++attempt) {
        commands_.QueryFirmwareVersion(answersSince);
        if (state_.Version())
            break;
    }

    const std::optional<VersionNumbers> version = state_.Version();
    if (!version) {
        if (state_.stopRequested != 0)
            EndUpdate(OutcomeOf(OutcomeKind::Stopped));
        else
            RestartUpdate(OutcomeOf(OutcomeKind::NoVersion));
        return;
    }
    state_.skipCommand3 = 0;
    state_.progressState = PROGRESS_CONFIRMED;
    window_.PostToWindow(MSG_PROGRESS, 100, 0);
    UpdateOutcome finished = OutcomeOf(OutcomeKind::Finished);
    finished.versionAfter = *version;
    finished.transfers = restarts_ + 1;
    EndUpdate(finished);
    if (state_.stopRequested == 0)
        commands_.ReopenAndSendCommand3();
}
