// The units of the simulated library: which there are, read from the
// settings, and each one's own device, log and state file.
//
// The settings file describes the first unit, as it does when it is the only
// one; each of its `unit = FILE` lines adds one more unit, described by FILE.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "device_ids.h"
#include "device_state_file.h"
#include "q7n0_model.h"
#include "sim_log.h"
#include "sim_settings.h"

// The most units one library simulates (the main file's included).
constexpr std::size_t SIM_MAX_UNITS = 16;

// One unit as its settings file describes it.
struct SimUnitSource {
    SettingsParse settings;
    std::string source; // its settings file, for its log's first line; empty for none
};

// The units of this settings file (an empty path: one unit of the defaults),
// the file's own first. A `unit` line whose file cannot be read, or that
// would pass SIM_MAX_UNITS, adds no unit and is reported among the first
// unit's errors; a `unit` line in a unit's own file is reported among that
// unit's errors and read no further.
std::vector<SimUnitSource> LoadSimUnits(const std::filesystem::path &mainFile);

// "Q7N0SIM00000002": the serial of the unit at this place (0 the first)
// when its settings name none.
std::u16string DefaultUnitSerial(std::size_t index);

// One unit: the model and everything that records it. The library keeps its
// units for as long as it is loaded. Every process that loads the library runs
// a model of every unit, but writes a unit's files (log, state, image) only
// while it serves the unit: from Take until the unit is let go and settled.
struct SimUnit {
    // `index` is the unit's place, `ids` the library's id source.
    SimUnit(const SimUnitSource &source, std::size_t index, std::chrono::steady_clock::time_point start,
            DeviceIdSource &ids);
    SimUnit(const SimUnit &) = delete;
    SimUnit &operator=(const SimUnit &) = delete;

    // This process starts to serve the unit: its log opens (appended to) with
    // its first lines, and its state is what the state file holds now, as
    // another process may have left it.
    void Take();
    // Served no more once what it has started is done (Settled).
    void LetGo() { lettingGo_ = served_; }
    // Called as time goes on: a unit let go stops writing once it is settled.
    void SettleIfLetGo();
    bool Served() const { return served_; }

    const SimUnitSource source;
    const std::size_t index;
    const SimSettings settings;
    const std::u16string serial;
    SimLog log;
    DeviceStateFile stateFile;
    Q7N0Model model;

private:
    bool served_ = false;
    bool lettingGo_ = false;
    bool takenBefore_ = false;
};
