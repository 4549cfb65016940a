#include "device_bridge.h"

#include <algorithm>
#include <sstream>

#include "stored_image.h"

namespace {

constexpr std::size_t REMEMBERED_APPEARANCES = 16;

// The commands (the byte after the report id) whose writes a device can refuse.
constexpr uint8_t COMMAND_ENTER_UPDATE = 0x30;
constexpr uint8_t COMMAND_TRANSFER_HEADER = 0x32;

uint32_t DriverCollectionOf(const SimCollection &collection)
{
    return collection.usage == COMMAND_USAGE && collection.usagePage == COMMAND_USAGE_PAGE ? Q7N0V_COLLECTION_COMMAND
                                                                                           : Q7N0V_COLLECTION_DATA;
}

std::string CommandText(uint32_t command)
{
    const auto byte = static_cast<uint8_t>(command);
    return HexBytes(&byte, 1);
}

// The model gets no refusal faults: the driver carries them out.
SimSettings WithoutRefusals(SimSettings settings)
{
    settings.refusePackets.clear();
    settings.refuseHeader = false;
    settings.refuseEnterUpdate = 0;
    return settings;
}

const char *InputOutcomeName(std::optional<uint32_t> outcome)
{
    if (!outcome)
        return "failed";
    switch (*outcome) {
    case Q7N0V_INPUT_DELIVERED: return "delivered";
    case Q7N0V_INPUT_QUEUED: return "queued";
    case Q7N0V_INPUT_NO_READER: return "no-reader";
    case Q7N0V_INPUT_OVERFLOW: return "overflow";
    default: return "?";
    }
}

} // namespace

DeviceBridge::DeviceBridge(const SettingsParse &settings, const std::string &source, DriverPort &port, SimLog &log)
    : settings_(settings.settings), port_(port), log_(log), stateFile_(settings_.statePath, log_),
      model_(WithoutRefusals(settings_), &stateFile_)
{
    log_.WriteOpening(settings, source);
}

bool DeviceBridge::Start(SimTime now)
{
    model_.AdvanceTo(now);
    const bool attached = model_.Attached();
    const auto generations = port_.SetUnit(attached, settings_.vendorId, settings_.productId);
    std::ostringstream line;
    line << "unit attached=" << attached;
    if (generations) {
        // Both collections of a device plugged in before the host looked are
        // there from the start, with the model's first ids.
        for (const SimCollection &collection : model_.PresentCollections()) {
            const uint32_t driverCollection = DriverCollectionOf(collection);
            Remember(driverCollection, (*generations)[driverCollection], collection.id);
        }
        line << " generations=" << (*generations)[Q7N0V_COLLECTION_COMMAND] << ','
             << (*generations)[Q7N0V_COLLECTION_DATA];
    }
    line << " result=" << (generations ? 1 : 0);
    log_.Write(line.str());
    if (!generations)
        return false;
    // A device that cannot refuse what it was told to is not started: a test
    // of that fault would otherwise pass or fail for another reason.
    if (settings_.refuseEnterUpdate > 0 &&
        !ArmRefusal(Q7N0V_COLLECTION_COMMAND, COMMAND_ENTER_UPDATE, 0, settings_.refuseEnterUpdate))
        return false;
    return model_.Mode() != DeviceMode::Update || ArmHeaderRefusal();
}

// The device refuses the first header it would take, and it takes one in
// update mode only: armed once it is there, so that a header sent to the
// application (which ignores it) is not the one refused.
bool DeviceBridge::ArmHeaderRefusal()
{
    if (!settings_.refuseHeader || headerRefusalArmed_)
        return true;
    headerRefusalArmed_ = true;
    return ArmRefusal(Q7N0V_COLLECTION_COMMAND, COMMAND_TRANSFER_HEADER, 0, 1);
}

bool DeviceBridge::ArmRefusal(uint32_t collection, uint32_t command, uint32_t skip, uint32_t count)
{
    const bool armed = port_.ArmRefusal(collection, command, skip, count);
    std::ostringstream line;
    line << "arm-refusal collection=" << (collection == Q7N0V_COLLECTION_COMMAND ? "command" : "data")
         << " command=" << (command == Q7N0V_ANY_COMMAND ? std::string("any") : CommandText(command))
         << " skip=" << skip << " count=" << count << " result=" << (armed ? 1 : 0);
    log_.Write(line.str());
    return armed;
}

// The packets of the first transfer are numbered from 0 after its header; the
// host waits before the first one, so they are armed before it comes.
void DeviceBridge::ArmPacketRefusals()
{
    packetRefusalsArmed_ = true;
    for (const uint32_t packet : settings_.refusePackets)
        ArmRefusal(Q7N0V_COLLECTION_DATA, Q7N0V_ANY_COMMAND, packet, 1);
}

void DeviceBridge::Stop()
{
    const auto generations = port_.SetUnit(false, 0, 0);
    log_.Write(std::string("unit attached=0 result=") + (generations ? "1" : "0"));
}

void DeviceBridge::OnOutputReport(const Q7N0V_OUTPUT_REPORT &report, SimTime writtenAt, SimTime now)
{
    AdvanceTo(now);
    const bool command = report.collection == Q7N0V_COLLECTION_COMMAND;
    const uint16_t id = ModelIdOf(report.collection, report.generation);
    std::ostringstream line;
    // The same lines as the simulated library's ordinals 5 and 4: a report to
    // the command collection is what ordinal 5 sends, data what ordinal 4 sends.
    line << (command ? "ord5" : "ord4") << " id=" << id << " data=";
    if (report.flags & Q7N0V_OUTPUT_REFUSED) {
        // The driver failed the host's write as armed: the device took nothing.
        line << HexBytes(report.report, std::min<uint32_t>(report.length, REPORT_LENGTH))
             << " outcome=" << OutcomeName(ReportOutcome::Refused) << " result=0 seq=" << report.sequence
             << " written=" << FormatLogTime(writtenAt);
        log_.Write(line.str());
        return;
    }
    if (report.length < REPORT_LENGTH) {
        line << HexBytes(report.report, std::min<uint32_t>(report.length, REPORT_LENGTH))
             << " outcome=short result=0 seq=" << report.sequence << " written=" << FormatLogTime(writtenAt);
        log_.Write(line.str());
        return;
    }
    line << HexBytes(report.report, REPORT_LENGTH);
    const ReportOutcome outcome =
        command ? model_.WriteReport(id, report.report, now) : model_.WriteData(id, report.report, now);
    line << " outcome=" << OutcomeName(outcome) << " result=" << (outcome != ReportOutcome::UnknownId ? 1 : 0)
         << " seq=" << report.sequence << " written=" << FormatLogTime(writtenAt);
    log_.Write(line.str());
    if (outcome == ReportOutcome::Stored)
        StoreImage(model_.StoredImage(), settings_.imagePath, log_);
    if (command && report.report[1] == COMMAND_TRANSFER_HEADER && !packetRefusalsArmed_ &&
        (outcome == ReportOutcome::Accepted || outcome == ReportOutcome::Stored) && model_.Mode() == DeviceMode::Update)
        ArmPacketRefusals();
    if (command && outcome == ReportOutcome::Accepted) {
        replyDue_ = now;
        TakeReply(now);
    }
}

void DeviceBridge::AdvanceTo(SimTime now)
{
    for (const DeviceEvent &event : model_.AdvanceTo(now))
        Handle(event);
    if (replyDue_ && *replyDue_ <= now)
        TakeReply(now);
}

std::optional<SimTime> DeviceBridge::NextDueTime() const
{
    std::optional<SimTime> due = model_.NextDueTime();
    if (replyDue_ && (!due || *replyDue_ < *due))
        due = replyDue_;
    return due;
}

// The host reads the answer to a version query from the command collection's
// input reports: it goes out once the model has it ready.
void DeviceBridge::TakeReply(SimTime now)
{
    const uint16_t commandId = PresentCommandId();
    const ReplyRead read = model_.ReadReply(commandId, now);
    replyDue_.reset();
    if (read.status == ReplyRead::Status::NotYet) {
        replyDue_ = read.readyAt;
        return;
    }
    if (read.status == ReplyRead::Status::Ready)
        SendAnswer(commandId, read.reply.data());
}

// The answer as an input report of the command collection, which the host's
// library hands to its callback (and to ordinal 6 when one waits for it).
void DeviceBridge::SendAnswer(uint16_t commandId, const uint8_t *report)
{
    const auto outcome = port_.SendInput(report, REPORT_LENGTH);
    log_.Write("input id=" + std::to_string(commandId) + " data=" + HexBytes(report, REPORT_LENGTH) +
               " outcome=" + InputOutcomeName(outcome));
}

void DeviceBridge::Handle(const DeviceEvent &event)
{
    switch (event.kind) {
    case DeviceEvent::Kind::Removal: SetPresence(event.collection, false); break;
    case DeviceEvent::Kind::Arrival: SetPresence(event.collection, true); break;
    case DeviceEvent::Kind::ModeChange:
        log_.Write(std::string("device mode=") + ModeName(event.mode));
        if (event.mode == DeviceMode::Update)
            ArmHeaderRefusal();
        break;
    case DeviceEvent::Kind::InputReport:
        // An answer in time is taken through ReadReply when it is due, so
        // that it reaches the host whether or not the model sends input
        // reports; a late one comes only this way.
        if (event.lateAnswer)
            SendAnswer(event.collection.id, event.report.data());
        break;
    }
}

void DeviceBridge::SetPresence(const SimCollection &collection, bool present)
{
    const uint32_t driverCollection = DriverCollectionOf(collection);
    const auto generation = port_.SetPresence(driverCollection, present);
    if (present && generation)
        Remember(driverCollection, *generation, collection.id);
    std::ostringstream line;
    line << "collection id=" << collection.id << " state=" << (present ? 1 : 0) << " usage=" << Hex4(collection.usage)
         << " page=" << Hex4(collection.usagePage) << " generation=" << (generation ? *generation : 0)
         << " result=" << (generation ? 1 : 0);
    log_.Write(line.str());
}

void DeviceBridge::Remember(uint32_t collection, uint32_t generation, uint16_t modelId)
{
    if (generation == 0)
        return;
    appearances_.push_back({collection, generation, modelId});
    while (appearances_.size() > REMEMBERED_APPEARANCES)
        appearances_.pop_front();
}

uint16_t DeviceBridge::ModelIdOf(uint32_t collection, uint32_t generation) const
{
    for (const Appearance &appearance : appearances_) {
        if (appearance.collection == collection && appearance.generation == generation)
            return appearance.modelId;
    }
    return 0; // an appearance we never made: no collection of the model has id 0
}

uint16_t DeviceBridge::PresentCommandId() const
{
    for (const SimCollection &collection : model_.PresentCollections()) {
        if (DriverCollectionOf(collection) == Q7N0V_COLLECTION_COMMAND)
            return collection.id;
    }
    return 0;
}
