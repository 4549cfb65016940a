// Settings of the simulated Q7N0: what device it is, how fast it moves, which
// faults it shows, and where it writes its log and the image it stored.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hid_device_api.h"
#include "hid_unit_choice.h"

using SimTime = std::chrono::microseconds; // since the library was loaded

enum class DeviceMode { Application, Update };

struct FirmwareVersion {
    uint8_t major = 0;
    uint8_t minor = 0;
};

struct SimSettings {
    // The device
    bool attached = true; // fault: absent device
    uint16_t vendorId = Q7N0_VENDOR_ID;
    uint16_t productId = Q7N0_PRODUCT_ID; // fault: wrong model
    DeviceMode startMode = DeviceMode::Application;
    FirmwareVersion version{1, 0}; // what application mode reports at start
    std::u16string serial;         // empty: the default of the unit's place (sim_units.h)

    // Timings
    SimTime leaveDelay = std::chrono::milliseconds(200);   // command to the first removal
    SimTime collectionGap = std::chrono::milliseconds(50); // between the two collections
    SimTime absentTime = std::chrono::milliseconds(1500);  // last removal to first arrival
    SimTime replyDelay = std::chrono::milliseconds(5);     // query to its answer
    SimTime readTimeout = std::chrono::milliseconds(500);  // longest wait of ordinal 6
    bool inputReports = true;                              // answers also reach the input-report callback

    // Faults
    bool neverReturnAfterEnterUpdate = false; // leaves on 0x30 and never comes back
    bool neverReturnAfterCommand3 = false;    // leaves on the command 3 that starts a stored image
                                              // and never comes back
    bool keepOldApplication = false;          // stores the image, but command 3 starts the old
                                              // application again
    SimTime lateAnswer{};                     // > 0: version queries are answered this much later,
                                              // through input reports only (ordinal 6 reads nothing)
    uint32_t loseDataCollectionAfter = 0;     // packets of the first transfer before the
                                              // data collection goes (0: never)
    uint32_t silentVersionQueries = 0;        // version queries left unanswered after a transfer
    std::vector<uint32_t> dropPackets;        // packet numbers of the first transfer that are lost
    std::vector<uint32_t> refusePackets;      // packet numbers of the first transfer whose write fails
    bool refuseHeader = false;                // the write of the first transfer header fails
    uint32_t refuseEnterUpdate = 0;           // the writes of the first N enter-update commands fail
    uint32_t powerLossAfter = 0;              // packets of the first transfer before the power goes
                                              // and the device restarts in update mode, its image
                                              // lost (0: never)

    // Files (empty: none written)
    std::filesystem::path logPath;
    std::filesystem::path imagePath;
    std::filesystem::path statePath; // the device's kept state: read at start, written on every change

    // Not a key: the image stored before, from the state file (none: nothing stored).
    std::optional<std::vector<uint8_t>> startImage;
};

// A `unit` line: the settings file of one more unit.
struct UnitFileLine {
    std::filesystem::path path;
    std::size_t lineNumber = 0;
};

// The longest serial a unit may have, in UTF-16 units: the room of a unit
// record, its NUL aside (the longest USB string descriptor).
constexpr std::size_t SIM_SERIAL_MAX_CHARS = UNIT_SERIAL_CHARS - 1;

// A serial as the settings spell it: UTF-8, with `\xNN` for U+00NN and
// `\uNNNN` for any UTF-16 unit (two hex digits or four), `\\` for a
// backslash; 1 to SIM_SERIAL_MAX_CHARS units, none of them NUL. Nothing for
// any other text.
std::optional<std::u16string> ParseSerialText(std::string_view text);
// The other way round, for a log field: printable ASCII but the backslash as
// it is, every other unit escaped (`\x1b`, `\xc4`, `\u2603`), so that the
// field holds no space and reads back as the same serial.
std::string SerialText(const std::u16string &serial);

struct SettingsParse {
    SimSettings settings;
    std::vector<UnitFileLine> unitFiles; // in the order of the lines (sim_units.h)
    std::vector<std::string> errors;     // "line N: ...", one per line not taken
};

// Reads "key = value" lines; '#' or ';' starts a comment. Relative paths are
// taken from `baseFolder` (the settings file's folder). A line that cannot be
// read is reported and leaves its setting at the default.
SettingsParse ParseSimSettings(std::string_view text, const std::filesystem::path &baseFolder);

// The settings of this file, its folder the base of relative paths; nothing
// when it cannot be read (`error` says why). When the settings name a state
// file that exists, the device starts from it (device_state_file.h).
std::optional<SettingsParse> ReadSimSettingsFile(const std::filesystem::path &path, std::string &error);

// As ReadSimSettingsFile, but no file (an empty path) gives the defaults, and
// so does a file that cannot be read, with that error first among the errors.
SettingsParse LoadSimSettings(const std::filesystem::path &path);
