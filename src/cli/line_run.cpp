/*
 * Drives one child process per unit and turns what the children say into results. UpdateAll works
 * through a fixed list of serials, while Station keeps listing the attached units and asks a
 * StationBook which to start. Both loop over the same two steps: start children while there is
 * room, then call Round to pass on Ctrl+C and collect verdicts. Each result, including those for
 * units that never got a process, goes through Record, which feeds the report, the console and the
 * tally behind the closing summary.
 */
#include "line_run.h"

#include "cli_exit_codes.h"
#include "station_book.h"
#include "utf8_text.h"

#include <cstdio>

namespace {

// How long a child waits for its unit to be listed: a unit restarting at its
// turn comes back within this.
constexpr const char16_t *CHILD_WAIT_SECONDS = u"60";
// Also the pace of Station's loop: Round listens this long between two listings of the units.
constexpr double LISTING_SECONDS = 0.5;

} // namespace

// pool_ is built from ChildArguments, which reads options_ and plan_, so those two must stay
// declared before it in the class. The references are kept for the whole run.
LineRun::LineRun(const CliOptions &options, const UpdatePlan &plan, const HidUnitChoiceApi &choice,
                 CliConsole &console, InterruptRule &interrupt, UnitReport &report)
    : options_(options), plan_(plan), choice_(choice), console_(console), interrupt_(interrupt), report_(report),
      pool_(ChildArguments())
{}

// The arguments shared by all children; the serial is not among them, as the pool gets it with
// each Start.
std::vector<std::u16string> LineRun::ChildArguments() const
{
    // The file is pinned to the hash this run checked, so that a file changed
    // meanwhile is refused by the child instead of sent.
    std::vector<std::u16string> arguments{u"--json",     u"--supervised",     u"--wait",
                                          CHILD_WAIT_SECONDS, u"--firmware", plan_.firmwarePath,
                                          u"--sha256",   Utf8ToUtf16(plan_.sha256), u"--retries",
                                          Utf8ToUtf16(std::to_string(plan_.retries))};
    if (plan_.expected) {
        arguments.push_back(u"--expect-version");
        arguments.push_back(Utf8ToUtf16(VersionName(plan_.expected)));
        if (plan_.reinstall)
            arguments.push_back(u"--reinstall");
    }
    if (!options_.logPath.empty()) {
        arguments.push_back(u"--log");
        arguments.push_back(options_.logPath);
    }
    return arguments;
}

// The reason is compared by pointer, not by its text, so callers must pass the REASON_ constants
// themselves.
UnitResult LineRun::Unstarted(const std::u16string &serial, const char *reason, const std::string &detail) const
{
    UnitResult result;
    result.serial = serial;
    // A unit not begun because Ctrl+C came first or it passed earlier is
    // skipped; one whose process could not start has failed.
    result.skipped = reason == REASON_INTERRUPTED || reason == REASON_PASSED_EARLIER;
    result.reason = reason;
    result.detail = detail;
    result.sha256 = plan_.sha256;
    result.expected = plan_.expected;
    return result;
}

// A failed start is already recorded when this returns false, so the caller must not record it
// again.
bool LineRun::StartChild(const std::u16string &serial)
{
    std::string error;
    if (pool_.Start(serial, error))
        return true;
    Record(Unstarted(serial, REASON_PROCESS_ENDED, error));
    return false;
}

// A result may arrive without hash or expected version; the plan's values fill the gaps, so that
// its report row is complete.
void LineRun::Record(UnitResult result)
{
    if (result.sha256.empty())
        result.sha256 = plan_.sha256;
    if (!result.expected)
        result.expected = plan_.expected;
    // The report comes first because writing it may set reportError, which the event and the tally
    // after it then carry.
    if (report_.IsOpen())
        report_.Write(result, result.reportError);
    console_.Event(ResultEvent(result));
    (station_ ? ShowStationResult : ShowUpdateResult)(console_, result);
    tally_.Add(result);
}

std::vector<UnitResult> LineRun::Round(double seconds)
{
    const int interrupts = interrupt_.Count();
    // The count is compared with what was last passed on, so a press is forwarded once and not on
    // every round. Presses between two rounds go out together: from 1 to 3 makes one Interrupt
    // call. Each time, a refusal may be shown again.
    if (interrupts > interruptsPassedOn_) {
        interruptsPassedOn_ = interrupts;
        refusalShown_ = false;
        pool_.Interrupt();
    }
    std::vector<UnitResult> verdicts;
    for (PoolNews &news : pool_.Take(seconds)) {
        switch (news.kind) {
        case PoolNews::Progress:
            // With --json the child's own line is passed through unchanged.
            if (console_.Json())
                console_.Event(news.line);
            else
                console_.UnitProgress(ShownSerial(news.serial), news.phase, news.percent);
            break;
        case PoolNews::Refused:
            // One refusal for each Ctrl+C, however many units are being written.
            if (!refusalShown_) {
                refusalShown_ = true;
                std::fputs(InterruptRule::RefusalText(), stderr);
                std::fflush(stderr);
            }
            break;
        case PoolNews::Verdict:
            console_.UnitEnded(ShownSerial(news.serial));
            // Verdicts are returned and not recorded here, because Station must enter them in its
            // book first.
            verdicts.push_back(std::move(news.result));
            break;
        }
    }
    return verdicts;
}

int LineRun::UpdateAll(const std::vector<std::u16string> &serials)
{
    size_t next = 0;
    while (next < serials.size() || pool_.Running() > 0) {
        // A start that fails leaves Running as it was, so the loop goes straight on to the next
        // serial. With 2 jobs and 5 serials, two children start and the third waits for a verdict.
        while (!Interrupted() && pool_.Running() < static_cast<size_t>(options_.jobs) && next < serials.size())
            StartChild(serials[next++]);
        // Units not yet begun are named, so that nobody takes them for done;
        // after the units being written, as one unit after another gives them.
        while (Interrupted() && pool_.Running() == 0 && next < serials.size())
            Record(Unstarted(serials[next++], REASON_INTERRUPTED, "interrupted before its turn"));
        // The short wait bounds how long a Ctrl+C or a free place goes unnoticed.
        for (UnitResult &verdict : Round(0.1))
            Record(std::move(verdict));
    }
    const int code = tally_.UpdateExit();
    if (tally_.interrupted && tally_.passed + tally_.failed == 0)
        console_.Error(CLI_EXIT_INTERRUPTED, "interrupted before anything was sent");
    console_.Event(SummaryEvent(tally_.passed, tally_.failed, tally_.skipped, code, tally_.reportErrors));
    return code;
}

int LineRun::Station()
{
    station_ = true;
    StationBook book;
    bool duplicates = false;
    int verdicts = 0;
    std::vector<std::u16string> eligible;
    console_.Step("station: waiting for units (Ctrl+C ends the run once the units in progress have their verdicts)");
    for (;;) {
        // Running children count as verdicts to come: with --count 5, 3 verdicts and 2 running,
        // nothing more starts. If one of them turns out to be skipped, it does not count and its
        // place opens again. A count of 0 sets no limit.
        const bool countReached = options_.count > 0 && verdicts + static_cast<int>(pool_.Running()) >= options_.count;
        const bool starting = !Interrupted() && !duplicates && !countReached;
        // Once nothing more may start, the loop goes on only until the last child has given its
        // verdict.
        if (!starting && pool_.Running() == 0)
            break;
        if (starting) {
            std::vector<StationSighting> sightings;
            for (const HidUnitInfo &unit : ListUnits(choice_))
                sightings.push_back(StationSighting{SerialOf(unit), IsQ7N0(unit)});
            const StationDecisions decisions = book.Look(sightings);
            for (const std::u16string &serial : decisions.otherModel)
                console_.Error(CLI_EXIT_OTHER_MODEL, ShownSerial(serial) + ": a device of another model, left alone");
            for (const std::u16string &serial : decisions.passedEarlier)
                Record(Unstarted(serial, REASON_PASSED_EARLIER, "passed earlier in this run, not updated again"));
            for (const std::u16string &serial : decisions.duplicates) {
                console_.Error(CLI_EXIT_SEVERAL_UNITS,
                               "two units with serial " + ShownSerial(serial) +
                                   " are attached: neither can be told apart across its restarts, so the station "
                                   "updates neither and ends");
                // Stops new starts at once, but children already running are still heard to their
                // end.
                duplicates = true;
            }
            // Built anew at each listing, and kept outside the loop so that a Ctrl+C can name the
            // units still waiting.
            eligible.clear();
            for (const std::u16string &serial : decisions.update)
                if (!pool_.IsRunning(serial))
                    eligible.push_back(serial);
            for (const std::u16string &serial : eligible) {
                // Checked again before each start, since every child started uses up a place.
                if (duplicates || pool_.Running() >= static_cast<size_t>(options_.jobs) ||
                    (options_.count > 0 && verdicts + static_cast<int>(pool_.Running()) >= options_.count))
                    break;
                // The book hears of the start before the attempt, so a process that cannot start
                // is entered as a failed verdict and counts towards --count.
                book.Started(serial);
                if (!StartChild(serial)) {
                    book.Verdict(serial, StationVerdict::Failed);
                    ++verdicts;
                }
            }
        }
        for (UnitResult &verdict : Round(LISTING_SECONDS)) {
            // Skipped is tested before ok, so a unit that needed no update is booked as up to date
            // whatever ok says.
            book.Verdict(verdict.serial, verdict.skipped ? StationVerdict::UpToDate
                                         : verdict.ok   ? StationVerdict::Passed
                                                        : StationVerdict::Failed);
            if (!verdict.skipped)
                ++verdicts;
            // Must come last, as it moves the verdict away.
            Record(std::move(verdict));
        }
        if (Interrupted()) {
            // Units that waited for a turn are named, so that nobody takes them for done.
            for (const std::u16string &serial : eligible)
                if (!pool_.IsRunning(serial))
                    Record(Unstarted(serial, REASON_INTERRUPTED, "interrupted before its turn"));
            // Nothing refills the list after a Ctrl+C, so clearing it keeps later rounds from
            // naming the same units again.
            eligible.clear();
        }
    }
    // Duplicate serials outrank failed updates, and a Ctrl+C alone still ends the station with
    // success.
    const int code = duplicates ? CLI_EXIT_SEVERAL_UNITS : tally_.failed > 0 ? CLI_EXIT_UPDATE_FAILED : CLI_EXIT_SUCCESS;
    console_.Event(StationSummaryEvent(tally_.passed, tally_.failed, tally_.skipped, code, tally_.reportErrors));
    return code;
}
