#include "unit_driver.h"

#include "utf8_text.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Longest waits for what a unit does by itself: come complete after the
// link opens for a look, be attached at its turn, come back after command 3.
constexpr double ARRIVAL_SECONDS = 15;
constexpr double RETURN_SECONDS = 60;
// Polls, one a second after the ten seconds' wait, with the unit away before
// an update ends as gone: 60 s from the enter-update command.
constexpr int AWAY_POLLS = 50;
constexpr double FOREVER = 1e9;
// How long an answer may still come through the input report after the
// query's own second is over.
constexpr double LATE_ANSWER_SECONDS = 2;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Plural(int count, const char *word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

const char *PhaseName(const UnitSeen &seen)
{
    if (!seen.phase)
        return "waiting";
    switch (*seen.phase) {
    case UpdatePhase::Waiting: return "waiting";
    case UpdatePhase::Sending: return "sending";
    case UpdatePhase::Confirming: return "confirming";
    case UpdatePhase::Restarting: return "restarting";
    }
    return "waiting";
}

// The result for each outcome but Finished, which is judged after the restart.
void FailFrom(const UpdateOutcome &outcome, UnitResult &result)
{
    const std::string transfers = Plural(outcome.transfers, "transfer");
    switch (outcome.kind) {
    case OutcomeKind::Finished: return;
    case OutcomeKind::WriteRefused:
        switch (outcome.refusedWrite) {
        case RefusedWrite::EnterUpdate:
            result.reason = REASON_ENTER_REFUSED;
            result.detail = "the unit refused the enter-update command and stayed in its application";
            return;
        case RefusedWrite::Header:
            result.reason = REASON_WRITE_REFUSED;
            result.detail = "the unit refused the transfer header (" + transfers + ")";
            return;
        case RefusedWrite::Packet:
            result.reason = REASON_WRITE_REFUSED;
            result.detail = "the unit refused packet " + std::to_string(outcome.refusedPacket) + " (" + transfers + ")";
            return;
        }
        return;
    case OutcomeKind::NoVersion:
        result.reason = REASON_NO_VERSION;
        result.detail = "no version came back after " + transfers;
        return;
    case OutcomeKind::FileRefused:
        result.reason = REASON_FILE_REFUSED;
        result.detail = std::string("the firmware file is refused: ") + FirmwareFileProblem(outcome.fileStatus);
        return;
    case OutcomeKind::UnitGone:
        result.reason = REASON_UNIT_GONE;
        result.detail = "the unit left and did not come back within 60 s";
        return;
    case OutcomeKind::Stopped:
        result.reason = REASON_INTERRUPTED;
        result.detail = "the update was stopped";
        return;
    case OutcomeKind::Aborted:
        result.reason = REASON_INTERRUPTED;
        result.detail = "the update broke off on an internal error";
        return;
    }
}

} // namespace

std::vector<HidUnitInfo> ListUnits(const HidUnitChoiceApi &choice)
{
    if (choice.listUnits == nullptr)
        return {};
    // Units come and go between two calls: ask until the count holds still.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const uint32_t count = choice.listUnits(nullptr, 0);
        std::vector<HidUnitInfo> units(count);
        const uint32_t now = count == 0 ? 0 : choice.listUnits(units.data(), count);
        if (now == count)
            return units;
    }
    return {};
}

std::u16string SerialOf(const HidUnitInfo &unit)
{
    // Whatever the library wrote, the serial ends within its room.
    size_t length = 0;
    while (length < UNIT_SERIAL_CHARS && unit.serial[length] != 0)
        ++length;
    return std::u16string(unit.serial, length);
}

UnitDriver::UnitDriver(const HidDeviceApi &api, const HidUnitChoiceApi &choice, Waiter &waiter, DebugSink &debug,
                       CliConsole &console, InterruptRule &interrupt)
    : api_(api), choice_(choice), waiter_(waiter), debug_(debug), console_(console), interrupt_(interrupt)
{}

void UnitDriver::Choose(const std::u16string &serial)
{
    if (choice_.chooseUnit != nullptr)
        choice_.chooseUnit(serial.empty() ? nullptr : serial.c_str());
}

UnitLook UnitDriver::Look(const std::u16string &serial)
{
    UnitLook look;
    Choose(serial);
    UnitWatch watch;
    EngineOptions options;
    options.arrivalCommand3 = ArrivalCommand3::Never; // a look restarts nothing
    const std::unique_ptr<EngineThread> host = StartEngineThread(api_, waiter_, debug_, watch, options);
    if (!host->Started()) {
        look.reason = "cannot start the engine's thread";
        return look;
    }
    int opened = 0;
    host->Run([&opened](UpdateEngine &engine) { opened = engine.Open(); });
    const auto interrupted = [this] { return Interrupted(); };
    if (opened == 0 ||
        !watch.WaitFor([](const UnitSeen &seen) { return seen.complete; }, ARRIVAL_SECONDS, interrupted)) {
        look.reason = "the unit is not attached";
        return look;
    }
    // The query of the opening went out before the library had told the
    // collections' ids; this one reaches the unit.
    AskVersion(*host, watch);
    const UnitSeen seen = watch.Seen();
    look.present = true;
    look.mode = seen.answered ? UnitMode::Application : UnitMode::Update;
    look.version = seen.answered ? seen.version : std::nullopt;
    return look;
}

void UnitDriver::AskVersion(EngineThread &host, UnitWatch &watch)
{
    const uint64_t answers = watch.Seen().answers;
    host.Run([](UpdateEngine &engine) { engine.QueryVersion(); });
    // A unit that answers through the input report may do so after the
    // query's second: that answer counts.
    watch.WaitFor([answers](const UnitSeen &seen) { return seen.answers > answers; }, LATE_ANSWER_SECONDS, nullptr);
}

bool UnitDriver::OpenWhenReady(EngineThread &host, UnitWatch &watch, UnitResult &result)
{
    // A unit that restarts at its turn has no collection present, and the
    // library refuses to watch it: it is asked again until it is back.
    const auto start = Clock::now();
    bool opened = false;
    for (;;) {
        if (Interrupted())
            break;
        host.Run([&opened](UpdateEngine &engine) { opened = engine.Open() != 0; });
        if (opened || Interrupted() || SecondsSince(start) > RETURN_SECONDS)
            break;
        watch.WaitFor([](const UnitSeen &) { return false; }, 1, [this] { return Interrupted(); });
    }
    const auto interrupted = [this] { return Interrupted(); };
    // As the window starts: the first complete arrival sends command 3, and
    // updates may start once the unit is back from it.
    if (opened && watch.WaitFor([](const UnitSeen &seen) { return seen.ready; }, RETURN_SECONDS, interrupted))
        return true;
    if (Interrupted()) {
        result.skipped = true;
        result.reason = REASON_INTERRUPTED;
        result.detail = "interrupted before anything was sent";
    } else {
        result.reason = REASON_UNIT_GONE;
        result.detail = opened ? "the unit did not come back from the restart that prepares it"
                               : "the unit is not attached, or did not come back within 60 s";
    }
    return false;
}

void UnitDriver::ShowProgress(const std::u16string &serial, const UnitSeen &seen, double elapsed)
{
    const char *phase = PhaseName(seen);
    int percent = 0;
    const std::string name(phase);
    if (name == "sending" && seen.packets > 0)
        percent = static_cast<int>(seen.packet * 100 / seen.packets);
    else if (name == "confirming")
        percent = 100;
    int secondsLeft = -1;
    if (name == "sending") {
        if (sendingStarted_ < 0 || shownPhase_ != "sending")
            sendingStarted_ = elapsed;
        const double sending = elapsed - sendingStarted_;
        if (seen.packet > 0 && sending > 0)
            secondsLeft = static_cast<int>(sending * static_cast<double>(seen.packets - seen.packet) /
                                           static_cast<double>(seen.packet));
    }
    if (percent != shownPercent_ || name != shownPhase_)
        console_.Event(ProgressEvent(serial, phase, percent));
    shownPercent_ = percent;
    shownPhase_ = name;
    console_.Progress(serial.empty() ? "unit" : PrintableText(serial), phase, percent, secondsLeft);
}

void UnitDriver::JudgeReturn(EngineThread &host, UnitWatch &watch, const UpdatePlan &plan, UnitResult &result)
{
    UpdateEngine &engine = host.Engine();
    // The worker re-opens the link and sends command 3; the unit leaves,
    // restarts into its application and comes back complete.
    const bool back = watch.WaitFor(
        [&engine](const UnitSeen &seen) {
            return !engine.IsUpdateBusy() && seen.departures > seen.departuresAtOutcome && seen.complete;
        },
        RETURN_SECONDS, nullptr);
    if (!back) {
        result.reason = REASON_NOT_BACK;
        result.detail = "the unit did not come back within 60 s after its restart";
        return;
    }
    AskVersion(host, watch);
    const UnitSeen seen = watch.Seen();
    if (!seen.version) {
        result.reason = REASON_NOT_BACK;
        result.detail = "the unit came back from its restart without answering its version (in update mode)";
        return;
    }
    result.after = seen.version;
    if (plan.expected && *seen.version != *plan.expected) {
        result.reason = REASON_WRONG_VERSION;
        result.detail = "the unit answers " + VersionName(seen.version) + " after its restart, not " +
                        VersionName(plan.expected);
        return;
    }
    result.ok = true;
}

UnitResult UnitDriver::Update(const std::u16string &serial, const UpdatePlan &plan)
{
    UnitResult result;
    result.serial = serial;
    result.expected = plan.expected;
    result.sha256 = plan.sha256;
    const std::string shown = serial.empty() ? std::string("unit") : PrintableText(serial);

    if (plan.expected && !plan.reinstall) {
        const UnitLook look = Look(serial);
        if (look.present && look.version == plan.expected) {
            result.ok = true;
            result.skipped = true;
            result.before = result.after = look.version;
            result.detail = "runs " + VersionName(look.version) + " already";
            return result;
        }
    }

    const auto started = Clock::now();
    Choose(serial);
    UnitWatch watch;
    EngineOptions options;
    options.arrivalCommand3 = ArrivalCommand3::AtOpenOnly; // the return after the update is waited for here
    options.restartLimit = plan.retries;
    options.awayLimitTicks = AWAY_POLLS;
    const std::unique_ptr<EngineThread> host = StartEngineThread(api_, waiter_, debug_, watch, options);
    if (!host->Started()) {
        result.reason = REASON_UNIT_GONE;
        result.detail = "cannot start the engine's thread";
        return result;
    }
    // A Ctrl+C from here on stops this engine, unless its update has begun.
    struct Attached {
        InterruptRule &rule;
        ~Attached() { rule.Attach(nullptr); }
    } attached{interrupt_};
    interrupt_.Attach(&host->Engine());

    if (!OpenWhenReady(*host, watch, result)) {
        result.seconds = SecondsSince(started);
        return result;
    }
    const UnitSeen ready = watch.Seen();
    result.before = ready.answered && !ready.firmwareMissing ? ready.version : std::nullopt;
    debug_.Write(Utf8ToUtf16("q7n0-cli update: firmware " + Utf16ToUtf8(plan.firmwarePath) + " (" +
                             std::to_string(plan.fileBytes) + " bytes, sha256 " + plan.sha256 + "), unit " +
                             PrintableText(serial) + ", version before " + VersionName(result.before) + "\n"));
    console_.Step(shown + ": version " + VersionName(result.before) + ", updating");

    shownPhase_.clear();
    shownPercent_ = -1;
    sendingStarted_ = -1;
    const auto updateStarted = Clock::now();
    bool running = false;
    host->Run([&](UpdateEngine &engine) { running = engine.StartUpdate(*plan.file); });
    if (!running) {
        result.reason = REASON_UNIT_GONE;
        result.detail = "the unit left before its update could start";
    } else {
        watch.WaitFor([](const UnitSeen &seen) { return seen.outcome.has_value(); }, FOREVER, nullptr,
                      [&] { ShowProgress(serial, watch.Seen(), SecondsSince(updateStarted)); });
        const UpdateOutcome outcome = *watch.Seen().outcome;
        result.restarts = host->Engine().Restarts();
        if (outcome.kind == OutcomeKind::Finished) {
            ShowProgress(serial, watch.Seen(), SecondsSince(updateStarted));
            JudgeReturn(*host, watch, plan, result);
        } else {
            FailFrom(outcome, result);
        }
    }
    console_.EndProgress();
    result.seconds = SecondsSince(started);
    debug_.Write(Utf8ToUtf16("q7n0-cli result: unit " + PrintableText(serial) + (result.ok ? " passed" : " failed") +
                             (result.reason.empty() ? "" : " (" + result.reason + ": " + result.detail + ")") +
                             ", version after " + VersionName(result.after) + "\n"));
    return result;
}
