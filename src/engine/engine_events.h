// What the engine tells its host: the unit coming and going, the versions it
// reads, how far an update has come, and one outcome when an update ends.
// The window turns them into its status texts and repaints; the command line
// into its output, reasons and exit codes. Neither reads the engine's texts
// or flags to find out what happened.
//
// Threads: the calls come from the engine's window thread (arrivals, the
// update's timers), the update worker (progress, outcomes) and the library's
// callback thread (versions in input reports); an implementation is safe to
// call from any of them.
#pragma once

#include "firmware_check.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// The two numbers a version reply carries: 1 and 4 are version 1.4.
struct VersionNumbers {
    uint8_t major = 0;
    uint8_t minor = 0;
    bool operator==(const VersionNumbers &other) const { return major == other.major && minor == other.minor; }
    bool operator!=(const VersionNumbers &other) const { return !(*this == other); }
};

// Where an update stands while it runs.
enum class UpdatePhase {
    Waiting,    // the enter-update command is out; waiting for the unit in update mode
    Sending,    // the worker sends the header and the packets
    Confirming, // every packet is out; the version is asked for
    Restarting, // the transfer was not confirmed; the update starts again
};

enum class OutcomeKind {
    Finished,     // the transfer was taken whole and a version came back
    WriteRefused, // the library refused a write (see RefusedWrite)
    NoVersion,    // no version after the last allowed transfer
    FileRefused,  // the firmware file is not fit to be sent
    UnitGone,     // the unit stayed away longer than the host allows
    Stopped,      // the host stopped the engine
    Aborted,      // the worker broke off on an internal error
};

enum class RefusedWrite { EnterUpdate, Header, Packet };

// How one update ended. Only the fields of its kind mean anything.
struct UpdateOutcome {
    OutcomeKind kind = OutcomeKind::Stopped;
    VersionNumbers versionAfter;                            // Finished
    RefusedWrite refusedWrite = RefusedWrite::EnterUpdate; // WriteRefused
    size_t refusedPacket = 0;                               // WriteRefused, Packet
    int transfers = 0;                                      // NoVersion, WriteRefused: transfers tried
    FirmwareFileStatus fileStatus = FirmwareFileStatus::Valid; // FileRefused
};

class EngineEvents {
public:
    virtual ~EngineEvents() = default;
    // Both collections are listed (true), or the last one went (false).
    virtual void OnUnitPresence(bool /*complete*/) {}
    // The unit came back complete after the command 3 of the link's opening:
    // updates may start.
    virtual void OnUnitReady() {}
    // A version query was answered (a value) or not (none); an answer in an
    // input report counts too.
    virtual void OnVersionRead(const std::optional<VersionNumbers> & /*version*/) {}
    // The unit came back after command 3 and has never told its version: it
    // waits in update mode for its firmware.
    virtual void OnFirmwareMissing() {}
    virtual void OnPhase(UpdatePhase /*phase*/) {}
    // Before data packet `packet` of `packets` goes out.
    virtual void OnProgress(size_t /*packet*/, size_t /*packets*/) {}
    // Once per update, when it ends.
    virtual void OnOutcome(const UpdateOutcome & /*outcome*/) {}
};
