// The commands the updater sends to the device's command collection: opening
// the link, reading the firmware version, command 3, and the receiver of the
// device's input reports.
//
// Every report goes through the command collection's writer (device_reports.h).
// Runs on the window thread and on the update worker; the input reports
// arrive on whatever thread the library uses.
#pragma once

#include "debug_sink.h"
#include "device_reports.h"
#include "engine_events.h"
#include "hid_device_api.h"
#include "main_window.h"
#include "program_state.h"
#include "waiter.h"

#include <cstdint>

constexpr uint32_t VERSION_SEND_WAIT_MS = 100; // after sending the query, before reading
constexpr uint32_t VERSION_READ_WAIT_MS = 900; // after the read, before looking at the reply

class DeviceCommands {
public:
    DeviceCommands(const HidDeviceApi &api, ProgramState &state, MainWindow &window, EngineEvents &events,
                   Waiter &waiter, DebugSink &debug);
    // Stops input reports from reaching this object (it may be destroyed
    // while the library still holds the callback).
    ~DeviceCommands();
    DeviceCommands(const DeviceCommands &) = delete;
    DeviceCommands &operator=(const DeviceCommands &) = delete;

    // Close (only while deviceOpen), set the filter, register the input
    // callback, start watching, store the result in deviceOpen. 1 when open
    // and the version has been queried; 0 after the warning box when the
    // library refused.
    int OpenDeviceLink();
    // Version query with its 100 ms and 900 ms waits. A reply with report id
    // 7 whose byte 1 is no longer 0x80 is the answer; without one the version
    // becomes none, unless an answer came through an input report since
    // `answersSince` (a count of VersionAnswers()), which then stands.
    void QueryFirmwareVersion(uint64_t answersSince);
    void QueryFirmwareVersion() { QueryFirmwareVersion(state_.VersionAnswers()); }
    // Traces the report's first 9 bytes; a report with id 7 replaces the version.
    void OnInputReport(const uint8_t *report);
    // An exception stopped at a boundary of this object's: a debug line.
    void NoteException(const char *boundary, const char *text);
    // The device came back complete after command 3 and has never told its
    // version: it waits for its firmware.
    void NoteFirmwareMissing();
    // Re-open the link and, when that worked, send command 3.
    void ReopenAndSendCommand3();
    // Stop watching (ordinal 3) and take no more input reports; for the
    // program's end, before the library is unloaded.
    void CloseDeviceLink();
    const ReportWriter &Writer() const { return writer_; }

private:
    // A version answer came (to a query or as an input report).
    void NoteVersionAnswer(const VersionNumbers &version);
    const HidDeviceApi &api_;
    ProgramState &state_;
    MainWindow &window_;
    EngineEvents &events_;
    Waiter &waiter_;
    DebugSink &debug_;
    ReportWriter writer_;
};
