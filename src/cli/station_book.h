// The station's memory of the units it has seen in this run, and what it
// does about each listing of the attached units: update a unit once; never
// again one that passed (it is skipped, once per plugging in, as passed
// earlier); try one that failed, or was skipped as up to date, again only
// after it was unplugged and plugged in again; report a unit of another
// model once; take no unit whose serial cannot be read yet, and neither of
// two units with the same serial. Portable and pure: the station run acts.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

struct StationSighting {
    std::u16string serial;
    bool q7n0 = true; // false: a device of another model
};

struct StationDecisions {
    std::vector<std::u16string> update;         // to update, in the order listed
    std::vector<std::u16string> passedEarlier;  // skipped: passed earlier in this run
    std::vector<std::u16string> otherModel;     // to report, once in the run
    std::vector<std::u16string> duplicates;     // serials two attached units share
};

enum class StationVerdict { Passed, Failed, UpToDate };

class StationBook {
public:
    // The units attached now (a listing); units in progress are left alone.
    StationDecisions Look(const std::vector<StationSighting> &listed);
    // The unit's child has started; it is in progress until its verdict.
    void Started(const std::u16string &serial);
    // The unit's verdict, or a skip for running the expected version already;
    // it is taken again (when not passed) only once it was seen away.
    void Verdict(const std::u16string &serial, StationVerdict verdict);

private:
    enum class State { Waiting, InProgress, Passed, Failed, UpToDate };
    struct Unit {
        State state = State::Waiting;
        bool awaySinceVerdict = false;
        bool skipShown = false; // passed: its skip for this plugging in was given
    };
    std::map<std::u16string, Unit> units_;
    std::set<std::u16string> otherModels_;
};
