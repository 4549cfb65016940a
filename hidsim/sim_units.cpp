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

SimUnit::SimUnit(const SimUnitSource &source, std::size_t index, std::chrono::steady_clock::time_point start,
                 DeviceIdSource &ids)
    : settings(source.settings.settings), serial(settings.serial.empty() ? DefaultUnitSerial(index) : settings.serial),
      log(settings.logPath, start), stateFile(settings.statePath, log), model(settings, &stateFile, &ids)
{
    log.WriteOpening(source.settings, source.source);
    log.Write("unit number=" + std::to_string(index + 1) + " serial=" + SerialText(serial));
}
