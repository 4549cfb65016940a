// The values the registry, the device commands and the update worker share:
// the engine's own. Hosts read them (the window paints the version and
// checks updateEnabled) but never write them. One object per engine (tests
// make a fresh one each time).
//
// Integer flags are atomics, each written whole. The version sits behind a
// lock and is copied in and out; the lock is never held across a library
// call or a wait. DeviceList has its own lock.
#pragma once

#include "device_list.h"
#include "engine_events.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The values of progressState: how far the transfer has come.
constexpr int PROGRESS_NONE = 0;      // no transfer yet
constexpr int PROGRESS_SENDING = 1;   // packets are going out
constexpr int PROGRESS_CONFIRMED = 2; // the device answered with its new version

class ProgramState {
public:
    std::atomic<int> updateEnabled{1};             // the Update button starts an update only while 1
    std::atomic<int> progressState{PROGRESS_NONE}; // one of the PROGRESS_ values above

    std::atomic<int> deviceOpen{0};      // the link counts as open
    std::atomic<int> skipCommand3{0};    // while 0, a complete arrival sends command 3
    std::atomic<int> command3Pending{0}; // command 3 was sent from an arrival

    // Recovery: a device that has never told its version since the program
    // started, though it came back complete after command 3, is waiting for
    // its firmware (an update broke off, or its flash lost the image).
    std::atomic<int> versionAnswered{0}; // some version answer has come since start
    std::atomic<int> firmwareMissing{0}; // the unit waits for its firmware

    // The host has stopped the engine: no report goes out but those of a
    // transfer already under way, and that one stops before its next packet.
    std::atomic<int> stopRequested{0};

    CollectionList DeviceList; // the collections present, in order of arrival

    // The version the device told last; none while no version has been read
    // (or the last query went unanswered).
    std::optional<VersionNumbers> Version() const;
    // "%d%d" of the two numbers, as the window shows it; empty for none.
    std::u16string FirmwareVersion() const;
    void SetVersion(const std::optional<VersionNumbers> &version);
    // How many answers have come since the start: a query compares it before
    // and after, so that an answer through an input report is not erased.
    uint64_t VersionAnswers() const { return versionAnswers_; }
    void CountVersionAnswer() { ++versionAnswers_; }
    // The version as the window shows it: a dash while the firmware is missing.
    std::u16string VersionShown() const;

private:
    mutable std::mutex versionMutex_;
    std::optional<VersionNumbers> version_;
    std::atomic<uint64_t> versionAnswers_{0};
};

constexpr const char16_t *FIRMWARE_FILE_NAME = u"VexlorQ7N0.hex";
