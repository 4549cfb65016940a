// The commands the updater sends to the device's command collection: opening
// the link, reading the firmware version, command 3, and the receiver of the
// device's input reports.
//
// Every report is 8 bytes, report id 7 first, sent with ordinal 5 to the id
// that DeviceList gives for the command collection, looked up afresh for each
// report. Runs on the window thread and on the update worker; the input
// reports arrive on whatever thread the library uses.
#pragma once

#include "debug_sink.h"
#include "hid_device_api.h"
#include "main_window.h"
#include "program_state.h"
#include "waiter.h"

#include <array>
#include <cstdint>

using Report = std::array<uint8_t, REPORT_LENGTH>;

constexpr uint8_t REPORT_ID_COMMAND = 7;
constexpr uint8_t COMMAND_VERSION_QUERY = 0x80;
constexpr uint8_t COMMAND_3 = 3;
constexpr uint32_t VERSION_SEND_WAIT_MS = 100; // after sending the query, before reading
constexpr uint32_t VERSION_READ_WAIT_MS = 900; // after the read, before looking at the reply

// [7, command, byte2, byte3, 0, 0, 0, 0]
Report MakeCommandReport(uint8_t command, uint8_t byte2 = 0, uint8_t byte3 = 0);

class DeviceCommands {
public:
    DeviceCommands(const HidDeviceApi &api, ProgramState &state, MainWindow &window, Waiter &waiter, DebugSink &debug);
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
    // Version query with its 100 ms and 900 ms waits; stores the "%d%d" text
    // (empty when byte 1 still reads 0x80) and raises versionChanged on an answer.
    void QueryFirmwareVersion();
    // Traces the report's first 9 bytes; a report with id 7 replaces the version.
    void OnInputReport(const uint8_t *report);
    // An exception stopped at a boundary of this object's: a debug line.
    void NoteException(const char *boundary, const char *text);
    // The device came back complete after command 3 and has never told its
    // version: the status line says the firmware is missing and what to do.
    void ShowFirmwareMissing();
    // Re-open the link and, when that worked, send command 3.
    void ReopenAndSendCommand3();
    // Stop watching (ordinal 3) and take no more input reports; for the
    // program's end, before the library is unloaded.
    void CloseDeviceLink();
    // Send a command report (ordinal 5) to the command collection; false
    // when the library says the write failed.
    bool SendCommandReport(const Report &report);

private:
    // A version answer came (to a query or as an input report).
    void NoteVersionAnswer();
    const HidDeviceApi &api_;
    ProgramState &state_;
    MainWindow &window_;
    Waiter &waiter_;
    DebugSink &debug_;
};
