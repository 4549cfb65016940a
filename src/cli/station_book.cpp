/*
 * Keeps a state per serial and compares it with each listing to decide which units to update, skip
 * or report. Look only proposes: a unit moves on when the caller reports Started and then Verdict,
 * and until Started it is proposed again at each Look that lists it alone under its serial.
 */
#include "station_book.h"

#include <algorithm>

StationDecisions StationBook::Look(const std::vector<StationSighting> &listed)
{
    StationDecisions decisions;
    std::map<std::u16string, int> seen;
    for (const StationSighting &sighting : listed)
        if (sighting.q7n0 && !sighting.serial.empty())
            ++seen[sighting.serial];
    for (auto &[serial, unit] : units_) {
        // A unit in progress may drop out of the listing as it restarts; that absence is not an
        // unplugging.
        if (seen.count(serial) == 0 && unit.state != State::InProgress) {
            unit.awaySinceVerdict = true;
            unit.skipShown = false;
        }
    }
    for (const StationSighting &sighting : listed) {
        const std::u16string &serial = sighting.serial;
        if (!sighting.q7n0) {
            if (otherModels_.insert(serial).second)
                decisions.otherModel.push_back(serial);
            continue;
        }
        if (serial.empty())
            continue; // not readable yet: looked at again next time
        // The count was taken over the whole listing beforehand, so the first of two equal serials
        // is held back too.
        if (seen[serial] > 1) {
            if (std::find(decisions.duplicates.begin(), decisions.duplicates.end(), serial) ==
                decisions.duplicates.end())
                decisions.duplicates.push_back(serial);
            continue;
        }
        // A serial not met before gets a new entry here, in state Waiting.
        Unit &unit = units_[serial];
        switch (unit.state) {
        case State::Waiting: decisions.update.push_back(serial); break;
        case State::InProgress: break;
        case State::Passed:
            // Passed, unplugged, plugged in: reported at the first Look, silent at the next, and
            // reported again only after another absence clears skipShown.
            if (unit.awaySinceVerdict && !unit.skipShown) {
                unit.skipShown = true;
                decisions.passedEarlier.push_back(serial);
            }
            break;
        case State::Failed:
        case State::UpToDate:
            if (unit.awaySinceVerdict)
                decisions.update.push_back(serial);
            break;
        }
    }
    return decisions;
}

void StationBook::Started(const std::u16string &serial) { units_[serial].state = State::InProgress; }

void StationBook::Verdict(const std::u16string &serial, StationVerdict verdict)
{
    Unit &unit = units_[serial];
    unit.state = verdict == StationVerdict::Passed   ? State::Passed
                 : verdict == StationVerdict::Failed ? State::Failed
                                                     : State::UpToDate;
    // Absences before this verdict do not count towards another try.
    unit.awaySinceVerdict = false;
    unit.skipShown = false;
}
