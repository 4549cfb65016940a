// The simulated Q7N0: its two HID collections, its application and update
// modes, the version query, the transfer of a new image, and its faults.
//
// The model is a plain state machine: every call says what time it is, and
// the model never waits or starts threads, so tests drive it step by step.
// Before each call that reports something to the device, the caller moves the
// model to the call's time with AdvanceTo and handles the events it returns.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "device_ids.h"
#include "sim_settings.h"

// Where a firmware image carries its version: the major number at this byte
// offset and the minor number right after it. A shorter image carries none.
constexpr std::size_t IMAGE_VERSION_OFFSET = 0x100;

std::optional<FirmwareVersion> VersionInImage(const std::vector<uint8_t> &image);

// One of the device's collections as the library reports it.
struct SimCollection {
    uint16_t id = 0;
    uint16_t usage = 0;
    uint16_t usagePage = 0;
};

// Something the device did by itself as time went on.
struct DeviceEvent {
    enum class Kind { Arrival, Removal, InputReport, ModeChange };
    Kind kind = Kind::Arrival;
    SimTime at{};
    SimCollection collection{};                       // all but ModeChange
    std::array<uint8_t, INPUT_REPORT_BYTES> report{}; // InputReport
    bool lateAnswer = false;                          // InputReport: an answer no read of the collection gets
    DeviceMode mode = DeviceMode::Application;        // ModeChange: the mode it restarted in
};

// What the device made of a report written to it (logged by the library).
enum class ReportOutcome {
    Accepted,        // taken and acted on
    Unanswered,      // a version query the device does not answer
    Stored,          // the data packet that completed the image
    UnknownId,       // no present collection has this id (0 included)
    WrongCollection, // a command to the data collection or data to the command collection
    Rebooting,       // the device is about to re-enumerate and takes nothing
    Ignored,         // not meaningful in the present mode
    Dropped,         // lost on the way (fault)
    Refused,         // the write fails and the device takes nothing of it (fault)
};

const char *OutcomeName(ReportOutcome outcome);

// What the device keeps across power cycles, as its flash does.
struct DeviceState {
    DeviceMode mode = DeviceMode::Application;
    FirmwareVersion applicationVersion{};
    std::optional<std::vector<uint8_t>> storedImage; // none: nothing stored yet
};

// Told the device's state after every change of it (a mode change, an image
// stored), so that the next run of the device can start from it.
class DeviceStateKeeper {
public:
    virtual ~DeviceStateKeeper() = default;
    virtual void Keep(const DeviceState &state) = 0;
};

struct ReplyRead {
    enum class Status { Ready, NotYet, Nothing };
    Status status = Status::Nothing;
    std::array<uint8_t, REPORT_LENGTH> reply{}; // Ready
    SimTime readyAt{};                          // NotYet
};

class Q7N0Model {
public:
    // `keeper` (none: the state is not kept) is told every change of State().
    // `ids` is the library's source of collection ids (none: the model's own,
    // for a library of one unit).
    explicit Q7N0Model(const SimSettings &settings, DeviceStateKeeper *keeper = nullptr, DeviceIdSource *ids = nullptr);
    Q7N0Model(const Q7N0Model &) = delete;
    Q7N0Model &operator=(const Q7N0Model &) = delete;

    bool Attached() const { return settings_.attached; }
    uint16_t VendorId() const { return settings_.vendorId; }
    uint16_t ProductId() const { return settings_.productId; }
    DeviceMode Mode() const { return mode_; }
    std::vector<SimCollection> PresentCollections() const;

    // Carries out everything due up to `now`, in order, and returns what the
    // outside world sees of it.
    std::vector<DeviceEvent> AdvanceTo(SimTime now);
    // When the next thing is due, if anything is.
    std::optional<SimTime> NextDueTime() const;

    // An 8-byte report (report id first) to the collection with this id.
    ReportOutcome WriteReport(uint16_t deviceId, const uint8_t *report, SimTime now);
    // 8 bytes of firmware data to the collection with this id.
    ReportOutcome WriteData(uint16_t deviceId, const uint8_t *data, SimTime now);
    // The answer to the last version query, taken once.
    ReplyRead ReadReply(uint16_t deviceId, SimTime now);

    // The last image stored (meaningful after WriteData returned Stored).
    const std::vector<uint8_t> &StoredImage() const { return storedImage_; }
    DeviceState State() const;
    // What the device keeps, as another process left it: its mode, version
    // and stored image; a transfer or an answer under way is forgotten.
    void Restore(const DeviceState &state);
    // Nothing of its own doing is due: no re-enumeration, answer or input report.
    bool Settled() const { return schedule_.empty(); }

private:
    enum class Which { Command, Data };
    struct Slot {
        uint16_t id = 0;
        bool present = false;
    };
    struct Action {
        enum class Kind { Leave, Arrive, SwitchMode, InputReport };
        Kind kind = Kind::Leave;
        Which which = Which::Command;
        DeviceMode mode = DeviceMode::Application;
        std::array<uint8_t, INPUT_REPORT_BYTES> report{};
        bool lateAnswer = false;
    };

    Slot &SlotOf(Which which) { return which == Which::Command ? command_ : data_; }
    std::optional<Which> PresentWithId(uint16_t deviceId) const;
    // Why a report to this id for the `addressed` collection is not taken at
    // all (no such id, the other collection, about to re-enumerate); nothing
    // when the device looks at it.
    std::optional<ReportOutcome> Refusal(uint16_t deviceId, Which addressed) const;
    static SimCollection Describe(Which which, uint16_t id);
    void Schedule(SimTime at, const Action &action);
    void Reenumerate(DeviceMode target, SimTime leaving, bool comeBack);
    void LosePower(SimTime now);
    ReportOutcome AnswerVersionQuery(SimTime now);
    ReportOutcome StartTransfer(const uint8_t *header);
    ReportOutcome StoreIfComplete();
    std::optional<FirmwareVersion> StoredVersion() const;
    void Carry(const Action &action, SimTime at, std::vector<DeviceEvent> &events);
    void KeepState();

    SimSettings settings_;
    DeviceStateKeeper *keeper_;
    DeviceIdSource ownIds_;
    DeviceIdSource &ids_;
    DeviceMode mode_;
    FirmwareVersion applicationVersion_;
    Slot command_;
    Slot data_;
    bool rebooting_ = false;
    std::multimap<SimTime, Action> schedule_; // equal times keep their order

    struct PendingReply {
        std::array<uint8_t, REPORT_LENGTH> bytes{};
        SimTime readyAt{};
    };
    std::optional<PendingReply> reply_;
    uint32_t silentQueriesLeft_;
    uint32_t enterRefusalsLeft_;
    bool headerRefusalLeft_;

    bool transferOpen_ = false;
    uint32_t transfersStarted_ = 0;
    uint32_t announcedSize_ = 0;
    uint32_t packetNumber_ = 0;
    std::vector<uint8_t> received_;
    std::vector<uint8_t> storedImage_;
    bool imageStored_ = false;
};
