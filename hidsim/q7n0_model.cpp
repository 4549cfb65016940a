/*
 * Simulates the device as a state machine that runs on the times its caller passes in. Reports are
 * checked against the collection they address, then either change state at once or put actions
 * into a schedule. AdvanceTo carries out the actions that are due and returns the resulting
 * events. A restart is such a series of actions, and reports are turned away from its start until
 * the command collection is back. A transfer opens with a header, gathers data packets and, once
 * complete, becomes the stored image, which goes to the keeper.
 */
#include "q7n0_model.h"

#include <algorithm>

namespace {

constexpr uint8_t COMMAND_REPORT_ID = 7;
constexpr uint8_t COMMAND_VERSION_QUERY = 0x80;
constexpr uint8_t COMMAND_ENTER_UPDATE = 0x30;
constexpr uint8_t COMMAND_TRANSFER_HEADER = 0x32;
constexpr uint8_t COMMAND_3 = 3;

} // namespace

// Both version bytes must lie inside the image; a shorter one counts as having no version.
std::optional<FirmwareVersion> VersionInImage(const std::vector<uint8_t> &image)
{
    if (image.size() < IMAGE_VERSION_OFFSET + 2)
        return std::nullopt;
    return FirmwareVersion{image[IMAGE_VERSION_OFFSET], image[IMAGE_VERSION_OFFSET + 1]};
}

const char *OutcomeName(ReportOutcome outcome)
{
    switch (outcome) {
    case ReportOutcome::Accepted: return "accepted";
    case ReportOutcome::Unanswered: return "unanswered";
    case ReportOutcome::Stored: return "stored";
    case ReportOutcome::UnknownId: return "unknown-id";
    case ReportOutcome::WrongCollection: return "wrong-collection";
    case ReportOutcome::Rebooting: return "rebooting";
    case ReportOutcome::Ignored: return "ignored";
    case ReportOutcome::Dropped: return "dropped";
    case ReportOutcome::Refused: return "refused";
    }
    return "?";
}

// Without a shared id source the model draws from its own. `imageStored_` is kept apart from the
// bytes because an empty image and no image both leave `storedImage_` empty.
Q7N0Model::Q7N0Model(const SimSettings &settings, DeviceStateKeeper *keeper, DeviceIdSource *ids)
    : settings_(settings), keeper_(keeper), ids_(ids != nullptr ? *ids : ownIds_), mode_(settings.startMode),
      applicationVersion_(settings.version), silentQueriesLeft_(settings.silentVersionQueries),
      enterRefusalsLeft_(settings.refuseEnterUpdate), headerRefusalLeft_(settings.refuseHeader),
      storedImage_(settings.startImage.value_or(std::vector<uint8_t>{})), imageStored_(settings.startImage.has_value())
{
    if (!settings_.attached)
        return;
    // Plugged in before the library was loaded: both collections are there.
    command_ = {ids_.Take(), true};
    data_ = {ids_.Take(), true};
}

std::vector<SimCollection> Q7N0Model::PresentCollections() const
{
    std::vector<SimCollection> present;
    if (command_.present)
        present.push_back(Describe(Which::Command, command_.id));
    if (data_.present)
        present.push_back(Describe(Which::Data, data_.id));
    return present;
}

// Actions due exactly at `now` are included. Each event bears the time its action was due, not
// `now`, so a late call still reports the planned times.
std::vector<DeviceEvent> Q7N0Model::AdvanceTo(SimTime now)
{
    std::vector<DeviceEvent> events;
    while (!schedule_.empty() && schedule_.begin()->first <= now) {
        // Copied out by value, because the entry is erased before the action is carried out.
        const auto [at, action] = *schedule_.begin();
        schedule_.erase(schedule_.begin());
        Carry(action, at, events);
    }
    return events;
}

std::optional<SimTime> Q7N0Model::NextDueTime() const
{
    if (schedule_.empty())
        return std::nullopt;
    return schedule_.begin()->first;
}

// The order decides the answer: after an accepted restart command, a collection still present says
// Rebooting, and once it has left, its id is unknown.
std::optional<ReportOutcome> Q7N0Model::Refusal(uint16_t deviceId, Which addressed) const
{
    const auto which = PresentWithId(deviceId);
    if (!which)
        return ReportOutcome::UnknownId;
    if (*which != addressed)
        return ReportOutcome::WrongCollection;
    if (rebooting_)
        return ReportOutcome::Rebooting;
    return std::nullopt;
}

// No length is passed: the caller must supply at least two bytes, and four for a transfer header.
ReportOutcome Q7N0Model::WriteReport(uint16_t deviceId, const uint8_t *report, SimTime now)
{
    if (const auto refused = Refusal(deviceId, Which::Command))
        return *refused;
    if (report[0] != COMMAND_REPORT_ID)
        return ReportOutcome::Ignored;
    switch (report[1]) {
    case COMMAND_VERSION_QUERY: return AnswerVersionQuery(now);
    case COMMAND_ENTER_UPDATE:
        // A setting of 2 refuses the first two requests; the third restarts the device.
        if (enterRefusalsLeft_ > 0) {
            --enterRefusalsLeft_;
            return ReportOutcome::Refused;
        }
        Reenumerate(DeviceMode::Update, now + settings_.leaveDelay, !settings_.neverReturnAfterEnterUpdate);
        return ReportOutcome::Accepted;
    case COMMAND_3: {
        // The update mode starts the application only when it holds an image
        // with a version; otherwise it comes back in update mode.
        const bool runApplication = mode_ == DeviceMode::Application || StoredVersion().has_value();
        // Only the step from update mode into the application can be made to stay away; a command
        // 3 sent in application mode comes back whatever that setting says.
        const bool startsNewImage = mode_ == DeviceMode::Update && runApplication;
        Reenumerate(runApplication ? DeviceMode::Application : DeviceMode::Update, now + settings_.leaveDelay,
                    !(startsNewImage && settings_.neverReturnAfterCommand3));
        return ReportOutcome::Accepted;
    }
    case COMMAND_TRANSFER_HEADER:
        if (mode_ != DeviceMode::Update)
            return ReportOutcome::Ignored;
        // Refuses one header only, and leaves a transfer that is already open as it was.
        if (headerRefusalLeft_) {
            headerRefusalLeft_ = false;
            return ReportOutcome::Refused;
        }
        return StartTransfer(report);
    default: return ReportOutcome::Ignored;
    }
}

// Reads REPORT_LENGTH bytes from `data`. Once the image is complete the transfer is closed, so
// further packets are ignored.
ReportOutcome Q7N0Model::WriteData(uint16_t deviceId, const uint8_t *data, SimTime now)
{
    if (const auto refused = Refusal(deviceId, Which::Data))
        return *refused;
    if (mode_ != DeviceMode::Update || !transferOpen_)
        return ReportOutcome::Ignored;

    // The packet faults below strike only the first transfer, so a repeated one can get through.
    const bool firstTransfer = transfersStarted_ == 1;
    // `packet` counts from 0, while `packetNumber_` is now the number of packets so far. A value
    // of 3 in a packet list thus means the fourth packet, but a limit of 3 is reached with the
    // third.
    const uint32_t packet = packetNumber_++;
    if (firstTransfer && settings_.loseDataCollectionAfter != 0 && packetNumber_ == settings_.loseDataCollectionAfter) {
        Action leave;
        leave.kind = Action::Kind::Leave;
        leave.which = Which::Data;
        // Only scheduled: this packet is still handled below, and the collection leaves at the
        // next AdvanceTo.
        Schedule(now, leave);
    }
    // A refused packet still counts, like a lost one: the numbers of the
    // packets after it stay those of the host's.
    const auto listed = [firstTransfer, packet](const std::vector<uint32_t> &packets) {
        return firstTransfer && std::find(packets.begin(), packets.end(), packet) != packets.end();
    };
    // A packet in both lists counts as refused. Neither kind adds bytes, so the data after it
    // closes up over the gap.
    if (listed(settings_.refusePackets))
        return ReportOutcome::Refused;
    if (listed(settings_.dropPackets))
        return ReportOutcome::Dropped;
    received_.insert(received_.end(), data, data + REPORT_LENGTH);
    // Checked before the image can be stored, so a power loss on the last packet still loses the
    // transfer.
    if (firstTransfer && settings_.powerLossAfter != 0 && packetNumber_ == settings_.powerLossAfter) {
        LosePower(now);
        return ReportOutcome::Accepted;
    }
    return StoreIfComplete();
}

// A ready reply is handed out once and then cleared. One that is not ready stays pending, and the
// caller learns when to ask again.
ReplyRead Q7N0Model::ReadReply(uint16_t deviceId, SimTime now)
{
    ReplyRead read;
    const auto which = PresentWithId(deviceId);
    if (!which || *which != Which::Command || !reply_)
        return read;
    if (reply_->readyAt > now) {
        read.status = ReplyRead::Status::NotYet;
        read.readyAt = reply_->readyAt;
        return read;
    }
    read.status = ReplyRead::Status::Ready;
    read.reply = reply_->bytes;
    reply_.reset();
    return read;
}

std::optional<Q7N0Model::Which> Q7N0Model::PresentWithId(uint16_t deviceId) const
{
    if (deviceId == 0)
        return std::nullopt;
    // A slot keeps its old id after the collection has left, so `present` has to be checked as
    // well.
    if (command_.present && command_.id == deviceId)
        return Which::Command;
    if (data_.present && data_.id == deviceId)
        return Which::Data;
    return std::nullopt;
}

SimCollection Q7N0Model::Describe(Which which, uint16_t id)
{
    if (which == Which::Command)
        return {id, COMMAND_USAGE, COMMAND_USAGE_PAGE};
    return {id, DATA_USAGE, DATA_USAGE_PAGE};
}

// Nothing runs here, even for a time already reached; the action waits for AdvanceTo.
void Q7N0Model::Schedule(SimTime at, const Action &action) { schedule_.emplace(at, action); }

// The device restarts: the command collection goes at `leaving`, then the
// data collection, then (unless it never comes back) both return with new ids,
// command first.
void Q7N0Model::Reenumerate(DeviceMode target, SimTime leaving, bool comeBack)
{
    // Set before anything leaves, so reports are refused during the leave delay too. An unread
    // reply and an open transfer end here.
    rebooting_ = true;
    reply_.reset();
    transferOpen_ = false;

    // With leaving at 100, a gap of 10 and an absence of 500, the command collection goes at 100,
    // the data collection goes and the mode switches at 110, and they return at 610 and 620.
    Action action;
    action.kind = Action::Kind::Leave;
    action.which = Which::Command;
    Schedule(leaving, action);
    action.which = Which::Data;
    Schedule(leaving + settings_.collectionGap, action);
    action.kind = Action::Kind::SwitchMode;
    action.mode = target;
    Schedule(leaving + settings_.collectionGap, action);
    // The mode switch is already scheduled, so a device that stays away still passes its new mode
    // to the keeper.
    if (!comeBack)
        return;
    const SimTime back = leaving + settings_.collectionGap + settings_.absentTime;
    action.kind = Action::Kind::Arrive;
    action.which = Which::Command;
    Schedule(back, action);
    action.which = Which::Data;
    Schedule(back + settings_.collectionGap, action);
}

// The power goes in the middle of a transfer: both collections leave at once,
// and the half-written flash holds no image when the device starts again, in
// update mode.
void Q7N0Model::LosePower(SimTime now)
{
    // Cleared before the restart, whose mode switch then hands the keeper a state without an
    // image.
    storedImage_.clear();
    imageStored_ = false;
    Reenumerate(DeviceMode::Update, now, true);
}

// In application mode the answer is the running version, in update mode that of the stored image.
// A silent query is used up only when there was a version to give.
ReportOutcome Q7N0Model::AnswerVersionQuery(SimTime now)
{
    std::optional<FirmwareVersion> version = applicationVersion_;
    if (mode_ == DeviceMode::Update) {
        version = StoredVersion();
        if (version && silentQueriesLeft_ > 0) {
            --silentQueriesLeft_;
            return ReportOutcome::Unanswered;
        }
    }
    if (!version)
        return ReportOutcome::Unanswered;

    const std::array<uint8_t, REPORT_LENGTH> answer = {COMMAND_REPORT_ID, version->major, version->minor, 0, 0, 0, 0, 0};
    // A late answer ignores `replyDelay` and is sent even when `inputReports` is off.
    if (settings_.lateAnswer > SimTime::zero()) {
        // Only the input report carries it: a read of the collection finds nothing.
        reply_.reset();
        Action input;
        input.kind = Action::Kind::InputReport;
        input.lateAnswer = true;
        std::copy(answer.begin(), answer.end(), input.report.begin());
        Schedule(now + settings_.lateAnswer, input);
        return ReportOutcome::Accepted;
    }
    PendingReply reply;
    reply.bytes = answer;
    reply.readyAt = now + settings_.replyDelay;
    // Replaces an earlier answer that was not read.
    reply_ = reply;
    if (settings_.inputReports) {
        Action input;
        input.kind = Action::Kind::InputReport;
        std::copy(reply.bytes.begin(), reply.bytes.end(), input.report.begin());
        // The input report falls due at the moment the reply becomes readable.
        Schedule(reply.readyAt, input);
    }
    return ReportOutcome::Accepted;
}

// Header: report id, 0x32, then the image size, high byte first.
ReportOutcome Q7N0Model::StartTransfer(const uint8_t *header)
{
    // A header during an open transfer starts over: the count and the bytes received so far are
    // dropped.
    transferOpen_ = true;
    ++transfersStarted_;
    // Bytes 0x12 0x34 announce 0x1234, 4660 bytes; two bytes cannot exceed 65535, the longest
    // image a state file holds.
    announcedSize_ = static_cast<uint32_t>(header[2] << 8 | header[3]);
    packetNumber_ = 0;
    received_.clear();
    // An announced size of 0 is complete at once and stores an empty image.
    return StoreIfComplete() == ReportOutcome::Stored ? ReportOutcome::Stored : ReportOutcome::Accepted;
}

ReportOutcome Q7N0Model::StoreIfComplete()
{
    // With 20 bytes announced, 16 received keep the transfer open; 24 complete it, and the last 4
    // are cut off.
    if (received_.size() < announcedSize_)
        return ReportOutcome::Accepted;
    // Packets after the announced size (the padding of the last one, or a
    // whole trailing packet) are not part of the image.
    storedImage_.assign(received_.begin(), received_.begin() + announcedSize_);
    imageStored_ = true;
    transferOpen_ = false;
    // Kept while still in update mode; the application version changes only with the switch to
    // application mode.
    KeepState();
    return ReportOutcome::Stored;
}

std::optional<FirmwareVersion> Q7N0Model::StoredVersion() const
{
    if (!imageStored_)
        return std::nullopt;
    return VersionInImage(storedImage_);
}

DeviceState Q7N0Model::State() const
{
    DeviceState state;
    state.mode = mode_;
    state.applicationVersion = applicationVersion_;
    if (imageStored_)
        state.storedImage = storedImage_;
    return state;
}

// Replaces only what is kept across runs and ends any transfer or reply. The schedule, the ids and
// the collections present stay as they are, and the keeper is not called.
void Q7N0Model::Restore(const DeviceState &state)
{
    mode_ = state.mode;
    applicationVersion_ = state.applicationVersion;
    imageStored_ = state.storedImage.has_value();
    storedImage_ = state.storedImage.value_or(std::vector<uint8_t>{});
    transferOpen_ = false;
    received_.clear();
    reply_.reset();
}

void Q7N0Model::KeepState()
{
    if (keeper_ != nullptr)
        keeper_->Keep(State());
}

// Returns without an event when the action no longer applies.
void Q7N0Model::Carry(const Action &action, SimTime at, std::vector<DeviceEvent> &events)
{
    DeviceEvent event;
    event.at = at;
    switch (action.kind) {
    case Action::Kind::Leave: {
        Slot &slot = SlotOf(action.which);
        // The data collection may have left already through `loseDataCollectionAfter`; a restart
        // then must not report its removal twice.
        if (!slot.present)
            return;
        slot.present = false;
        ids_.Release(slot.id);
        event.kind = DeviceEvent::Kind::Removal;
        event.collection = Describe(action.which, slot.id);
        break;
    }
    case Action::Kind::Arrive: {
        Slot &slot = SlotOf(action.which);
        // Without this release the replaced id would stay held in the source.
        if (slot.present)
            ids_.Release(slot.id);
        slot = {ids_.Take(), true};
        // The command collection returns first, so it takes reports again while the data
        // collection is still absent.
        if (action.which == Which::Command)
            rebooting_ = false;
        event.kind = DeviceEvent::Kind::Arrival;
        event.collection = Describe(action.which, slot.id);
        break;
    }
    case Action::Kind::SwitchMode:
        mode_ = action.mode;
        // A device whose boot check refuses the new image falls back to the
        // application it ran before, though the image stays stored.
        if (mode_ == DeviceMode::Application && !settings_.keepOldApplication) {
            // An image too short to hold a version leaves the previous one in place.
            if (const auto version = StoredVersion())
                applicationVersion_ = *version;
        }
        event.kind = DeviceEvent::Kind::ModeChange;
        event.mode = mode_;
        // Called after the version is settled, so the keeper gets the new mode and its version
        // together.
        KeepState();
        break;
    case Action::Kind::InputReport:
        // An answer due while the collection is away is lost. Otherwise it goes out under the id
        // held now, which may be newer than the one the query was sent to.
        if (!command_.present)
            return;
        event.kind = DeviceEvent::Kind::InputReport;
        event.collection = Describe(Which::Command, command_.id);
        event.report = action.report;
        event.lateAnswer = action.lateAnswer;
        break;
    }
    events.push_back(event);
}
