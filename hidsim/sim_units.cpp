/*
 * Builds the list of units from the main settings file and its `unit` lines, and governs when this
 * process writes a unit's files. Take opens the log, fetches the kept state and turns the state
 * file on; LetGo only marks the unit, and SettleIfLetGo turns these off again once the model has
 * settled. A Take in between clears the mark, and the unit goes on being served.
 */
#include "sim_units.h"

#include <cstdio>

std::vector<SimUnitSource> LoadSimUnits(const std::filesystem::path &mainFile)
{
    std::vector<SimUnitSource> units;
    units.push_back({LoadSimSettings(mainFile), mainFile.u8string()});
    // Copied: adding units below moves the first one.
    const std::vector<UnitFileLine> unitFiles = units.front().settings.unitFiles;
    for (const UnitFileLine &line : unitFiles) {
        const std::string lineName = "line " + std::to_string(line.lineNumber) + ": ";
        std::string error;
        std::optional<SettingsParse> unit;
        // The limit is tested before the file is read. Files that failed took no place, so a later
        // line can still add the 16th unit.
        if (units.size() == SIM_MAX_UNITS)
            error = "more than " + std::to_string(SIM_MAX_UNITS) + " units";
        else if (!(unit = ReadSimSettingsFile(line.path, error)))
            error += " " + line.path.u8string();
        if (!unit) {
            units.front().settings.errors.push_back(lineName + "unit not added: " + error);
            continue;
        }
        for (const UnitFileLine &nested : unit->unitFiles)
            unit->errors.push_back("line " + std::to_string(nested.lineNumber) +
                                   ": a unit is added in the main settings file only");
        units.push_back({std::move(*unit), line.path.u8string()});
    }
    return units;
}

std::u16string DefaultUnitSerial(std::size_t index)
{
    char serial[24];
    std::snprintf(serial, sizeof serial, "Q7N0SIM%08zu", index + 1);
    return std::u16string(serial, serial + std::char_traits<char>::length(serial));
}

// Members are built in the order the struct declares them, and later ones use earlier ones:
// stateFile takes the log, the model takes stateFile. Moving a declaration could hand over a
// member not yet built.
SimUnit::SimUnit(const SimUnitSource &unitSource, std::size_t place, std::chrono::steady_clock::time_point start,
                 DeviceIdSource &ids)
    : source(unitSource), index(place), settings(source.settings.settings),
      serial(settings.serial.empty() ? DefaultUnitSerial(index) : settings.serial),
      log(settings.logPath, start, LogOpening::Later), stateFile(settings.statePath, log, false),
      model(settings, &stateFile, &ids)
{}

void SimUnit::Take()
{
    lettingGo_ = false;
    if (served_)
        return;
    served_ = true;
    log.Open();
    log.WriteOpening(source.settings, source.source);
    log.Write("unit number=" + std::to_string(index + 1) + " serial=" + SerialText(serial));
    // Read again although it was read with the settings: another process may
    // have changed it since. A fault in it was said in the first lines the
    // first time.
    const DecodedDeviceState kept = ReadDeviceStateFile(settings.statePath);
    if (kept.state)
        model.Restore(*kept.state);
    else if (!kept.error.empty() && takenBefore_)
        log.Write("settings-error state file " + settings.statePath.u8string() + ": " + kept.error +
                  "; the device keeps what it had");
    takenBefore_ = true;
    // Turned on last, so that this process has read what another one left before it writes any
    // state.
    stateFile.SetActive(true);
}

void SimUnit::SettleIfLetGo()
{
    if (!lettingGo_ || !model.Settled())
        return;
    lettingGo_ = false;
    served_ = false;
    // The state file was given the log, so it stops first.
    stateFile.SetActive(false);
    log.Close();
}
