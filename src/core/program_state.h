// The values the window, the registry, the device commands and the update
// worker share. One object per run (tests make a fresh one each time).
//
// Integer flags are atomics, each written whole. The two texts sit behind a
// lock and are copied in and out; the lock is never held across a library
// call or a wait. DeviceList has its own lock.
#pragma once

#include "device_list.h"
#include "texts.h"

#include <atomic>
#include <mutex>
#include <string>

// The values of progressState: how far the transfer has come.
constexpr int PROGRESS_NONE = 0;      // no transfer yet
constexpr int PROGRESS_SENDING = 1;   // packets are going out
constexpr int PROGRESS_CONFIRMED = 2; // the device answered with its new version

class ProgramState {
public:
    // Set once at start-up, before any worker runs; read-only afterwards.
    std::u16string exeFolder;    // folder of the executable, ending in a backslash
    std::u16string firmwarePath; // exeFolder + "VexlorQ7N0.hex"
    Texts texts;                 // what the status line says, in the user's language

    std::atomic<int> updateEnabled{1};             // the Update button starts an update only while 1
    std::atomic<int> versionChanged{0};            // a new version text is stored; the refresh timer clears it
    std::atomic<int> progressState{PROGRESS_NONE}; // one of the PROGRESS_ values below

    // The main window's flags, kept here because the worker and the registry
    // move them too.
    std::atomic<int> deviceOpen{0};      // the link counts as open
    std::atomic<int> skipCommand3{0};    // while 0, a complete arrival sends command 3
    std::atomic<int> command3Pending{0}; // command 3 was sent from an arrival

    // Recovery: a device that has never told its version since the program
    // started, though it came back complete after command 3, is waiting for
    // its firmware (an update broke off, or its flash lost the image).
    std::atomic<int> versionAnswered{0}; // some version answer has come since start
    std::atomic<int> firmwareMissing{0}; // the window shows the recovery text and a dash

    CollectionList DeviceList; // the collections present, in order of arrival

    std::u16string FirmwareVersion() const;
    void SetFirmwareVersion(const std::u16string &text);
    std::u16string StatusLine() const;
    void SetStatusLine(const std::u16string &text);
    // Sets the status line to replacement only while it still says expected;
    // true when it did.
    bool ReplaceStatusLine(const std::u16string &expected, const std::u16string &replacement);
    // The version as the window shows it: a dash while the firmware is missing.
    std::u16string VersionShown() const;

private:
    mutable std::mutex textMutex_;
    std::u16string firmwareVersion_;
    std::u16string statusLine_;
};

constexpr const char16_t *FIRMWARE_FILE_NAME = u"VexlorQ7N0.hex";
