// The simulated device's state file: what the device keeps across runs, as a
// real device keeps its flash across power cycles (format in README.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "q7n0_model.h"
#include "sim_log.h"
#include "sim_settings.h"

// The longest image a state file holds: the transfer header announces the
// size in 16 bits.
constexpr std::size_t STATE_FILE_MAX_IMAGE = 0xFFFF;
// magic (8), format version, mode, major, minor, image flag, image length (4)
constexpr std::size_t STATE_FILE_HEADER_BYTES = 8 + 5 + 4;
constexpr std::size_t STATE_FILE_CHECKSUM_BYTES = 4;
// A longer file is refused by its size, before it is read.
constexpr std::size_t STATE_FILE_MAX_BYTES = STATE_FILE_HEADER_BYTES + STATE_FILE_MAX_IMAGE + STATE_FILE_CHECKSUM_BYTES;

// CRC-32 as zip and PNG compute it: the state file's checksum.
uint32_t Crc32(const uint8_t *bytes, std::size_t count);

std::vector<uint8_t> EncodeDeviceState(const DeviceState &state);

struct DecodedDeviceState {
    std::optional<DeviceState> state;
    std::string error; // why there is no state
};

// The state these bytes hold, or what is wrong with them.
DecodedDeviceState DecodeDeviceState(const std::vector<uint8_t> &bytes);

// The state kept in the file at `path`: nothing and no error when there is
// none (the device's first run), nothing and why for a file that cannot be
// read or is damaged.
DecodedDeviceState ReadDeviceStateFile(const std::filesystem::path &path);

// When the settings name a state file that exists, its state replaces the
// start mode, the version and the stored image; a file that cannot be read or
// is damaged leaves the settings as they are and adds an error saying why.
void RestoreDeviceState(SettingsParse &settings);

// Writes the state to `path` (none when empty) on every change, through a
// temporary file of a unique name beside it, flushed and renamed over it, so
// that a process killed mid-write leaves the previous state whole; each write
// is logged as a "state" line.
class DeviceStateFile final : public DeviceStateKeeper {
public:
    // `active`: whether changes are written from the start (see SetActive).
    DeviceStateFile(std::filesystem::path path, SimLog &log, bool active = true);
    void Keep(const DeviceState &state) override;
    // Only the process that serves the unit writes its state.
    void SetActive(bool active) { active_ = active; }

private:
    std::filesystem::path path_;
    SimLog &log_;
    bool active_;
};
