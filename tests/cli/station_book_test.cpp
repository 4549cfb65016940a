// The station's decisions over a run, as a table of listings: what it does
// at each one, after the verdicts that came before it.
#include "station_book.h"

#include <gtest/gtest.h>

namespace {

// One listing and what must come of it. The fields are filled by position in the tables below, so
// a new field or another order shifts the rows.
struct Step {
    const char *label;
    std::vector<StationSighting> listed;
    // What the station decides at this listing.
    std::vector<std::u16string> update, passedEarlier, otherModel, duplicates;
    // Then: units started, and verdicts given.
    std::vector<std::u16string> started;
    // Applied after the started units of the same step, so one row can start a unit and give its
    // verdict.
    std::vector<std::pair<std::u16string, StationVerdict>> verdicts;
};

// A unit the station may update. Other makes one of a different model, which is only ever
// reported.
StationSighting Q(const char16_t *serial) { return {serial, true}; }
StationSighting Other(const char16_t *serial) { return {serial, false}; }

// One book lives through all the steps, so each row depends on the rows before it and cannot be
// moved or dropped alone. Look comes first in a step: what is started or judged there shows only
// at the next listing.
void Play(const std::vector<Step> &steps)
{
    StationBook book;
    for (const Step &step : steps) {
        const StationDecisions decisions = book.Look(step.listed);
        EXPECT_EQ(decisions.update, step.update) << step.label;
        EXPECT_EQ(decisions.passedEarlier, step.passedEarlier) << step.label;
        EXPECT_EQ(decisions.otherModel, step.otherModel) << step.label;
        EXPECT_EQ(decisions.duplicates, step.duplicates) << step.label;
        for (const std::u16string &serial : step.started)
            book.Started(serial);
        for (const auto &[serial, verdict] : step.verdicts)
            book.Verdict(serial, verdict);
    }
}

TEST(StationBook, UpdatesEachUnitOnceAndAFailedOneOnlyAfterAReplug)
{
    using V = StationVerdict;
    // A is missing from the third listing but has no verdict yet, so its return is not a new
    // plugging in. After the verdicts, a listing without the unit is what counts as unplugged: B
    // failed and is offered again, while A passed and is only named in passedEarlier, once per
    // return.
    Play({
        {"A appears", {Q(u"A")}, {u"A"}, {}, {}, {}, {u"A"}, {}},
        {"A in progress, B appears", {Q(u"A"), Q(u"B")}, {u"B"}, {}, {}, {}, {u"B"}, {}},
        {"A restarts during its update", {Q(u"B")}, {}, {}, {}, {}, {}, {}},
        {"A back, then passes; B fails", {Q(u"A"), Q(u"B")}, {}, {}, {}, {}, {},
         {{u"A", V::Passed}, {u"B", V::Failed}}},
        {"both still attached after their verdicts", {Q(u"A"), Q(u"B")}, {}, {}, {}, {}, {}, {}},
        {"both unplugged", {}, {}, {}, {}, {}, {}, {}},
        {"both plugged in again: A passed earlier, B is tried again", {Q(u"A"), Q(u"B")}, {u"B"}, {u"A"}, {}, {},
         {u"B"}, {}},
        {"A's skip is given once per plugging in", {Q(u"A"), Q(u"B")}, {}, {}, {}, {}, {}, {{u"B", V::Passed}}},
        {"A plugged in a third time", {Q(u"A"), Q(u"B")}, {}, {}, {}, {}, {}, {}},
        {"A away", {Q(u"B")}, {}, {}, {}, {}, {}, {}},
        {"A back: skipped again", {Q(u"A"), Q(u"B")}, {}, {u"A"}, {}, {}, {}, {}},
    });
}

TEST(StationBook, LeavesAloneWhatItCannotTellApart)
{
    using V = StationVerdict;
    // The empty serial lands in no list, and D, listed twice, is named once and not updated.
    // UpToDate differs from Passed: E is offered again after it was away, not reported as passed
    // earlier. An offer does not count as a start, so E is offered a second time while nothing has
    // started it.
    Play({
        {"no serial yet, another model, and two units with one serial",
         {Q(u""), Other(u"X"), Q(u"D"), Q(u"D"), Q(u"C")}, {u"C"}, {}, {u"X"}, {u"D"}, {u"C"}, {}},
        {"the other model is reported once", {Other(u"X"), Q(u"C")}, {}, {}, {}, {}, {}, {}},
        {"the serial can be read now", {Q(u"E"), Other(u"X")}, {u"E"}, {}, {}, {}, {u"E"}, {{u"E", V::UpToDate}}},
        {"up to date: not taken while it stays", {Q(u"E")}, {}, {}, {}, {}, {}, {}},
        {"gone", {}, {}, {}, {}, {}, {}, {}},
        {"up to date unit plugged in again is looked at again", {Q(u"E")}, {u"E"}, {}, {}, {}, {}, {}},
        {"not started (no slot): offered again", {Q(u"E")}, {u"E"}, {}, {}, {}, {}, {}},
    });
}

} // namespace
