#include "unit_driver_win.h"

#include "utf8_text.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Longest waits for what a unit does by itself: come complete after the link
// opens, come back after command 3, come back at all while it is updated.
constexpr double ARRIVAL_SECONDS = 15;
constexpr double RETURN_SECONDS = 60;
constexpr double AWAY_SECONDS = 60;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls `done` until it holds (true) or `seconds` have passed (false); a
// Ctrl+C while nothing is written ends the wait too when `interruptible`.
bool WaitUntil(const std::function<bool()> &done, double seconds, bool interruptible)
{
    const auto start = Clock::now();
    for (;;) {
        if (done())
            return true;
        if (SecondsSince(start) > seconds || (interruptible && InterruptRule::Interrupted()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

VersionText VersionOf(ProgramState &state)
{
    const std::u16string version = state.FirmwareVersion();
    if (version.empty() || state.firmwareMissing != 0)
        return std::nullopt;
    return version;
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
        if (now == count) {
            for (HidUnitInfo &unit : units)
                unit.serial[UNIT_SERIAL_CHARS - 1] = 0; // whatever the library wrote, a terminated serial
            return units;
        }
    }
    return {};
}

UnitDriver::UnitDriver(const HidDeviceApi &api, const HidUnitChoiceApi &choice, Waiter &waiter, DebugSink &debug,
                       CliConsole &console)
    : api_(api), choice_(choice), waiter_(waiter), debug_(debug), console_(console)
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
    EngineHost host(api_, waiter_, debug_, *this);
    if (!host.Started()) {
        look.reason = "cannot start the engine's thread";
        return look;
    }
    ProgramState &state = host.State();
    int opened = 0;
    host.Run([&opened](UpdateEngine &engine) {
        // Nothing restarts the unit: no command 3 on its arrival.
        engine.state.skipCommand3 = 1;
        opened = engine.commands.OpenDeviceLink();
    });
    if (opened == 0 || !WaitUntil([&state] { return state.DeviceList.IsComplete(); }, ARRIVAL_SECONDS, true)) {
        look.reason = "the unit is not attached";
        return look;
    }
    // The query of the opening went out before the library had told the
    // collections' ids; this one reaches the unit.
    host.Run([](UpdateEngine &engine) { engine.commands.QueryFirmwareVersion(); });
    look.present = true;
    look.mode = state.versionAnswered != 0 ? UnitMode::Application : UnitMode::Update;
    look.version = VersionOf(state);
    return look;
}

void UnitDriver::ShowProgress(EngineHost &host, const std::string &serial, size_t packets, double elapsed)
{
    ProgramState &state = host.State();
    const size_t packet = lastPacket_;
    const char *phase = "waiting";
    int percent = 0;
    // A restart goes back to waiting for update mode until its transfer moves.
    const int restarts = host.Update().Restarts();
    if (restarts != restartsShown_) {
        restartsShown_ = restarts;
        lastPacket_ = 0;
    }
    if (state.progressState == PROGRESS_CONFIRMED) {
        phase = "confirming";
        percent = 100;
    } else if (state.progressState == PROGRESS_SENDING && (packet > 0 || restarts == 0)) {
        if (packet + 1 >= packets) {
            phase = "confirming";
            percent = 100;
        } else {
            phase = "sending";
            percent = static_cast<int>(packet * 100 / packets);
        }
    }
    int secondsLeft = -1;
    if (std::string(phase) == "sending") {
        if (sendingStarted_ < 0 || shownPhase_ != "sending")
            sendingStarted_ = elapsed;
        const double sending = elapsed - sendingStarted_;
        if (packet > 0 && sending > 0)
            secondsLeft = static_cast<int>(sending * static_cast<double>(packets - packet) / static_cast<double>(packet));
    }
    if (percent == shownPercent_ && phase == shownPhase_)
        return;
    shownPercent_ = percent;
    shownPhase_ = phase;
    console_.Event(ProgressEvent(std::u16string(serial.begin(), serial.end()), phase, percent));
    console_.Progress(serial, phase, percent, secondsLeft);
}

UnitUpdate UnitDriver::Update(const std::u16string &serial, const std::u16string &firmwarePath, size_t packets,
                              int retries)
{
    UnitUpdate result;
    const std::string shownSerial = serial.empty() ? "unit" : Utf16ToUtf8(serial);
    Choose(serial);
    EngineHost host(api_, waiter_, debug_, *this);
    if (!host.Started()) {
        result.reason = "cannot start the engine's thread";
        return result;
    }
    ProgramState &state = host.State();
    int opened = 0;
    host.Run([&](UpdateEngine &engine) {
        // As the window starts: the first complete arrival sends command 3,
        // and updates may start once the unit is back from it.
        engine.state.firmwarePath = firmwarePath;
        engine.update.SetRestartLimit(retries);
        opened = engine.commands.OpenDeviceLink();
        engine.state.deviceOpen = 0;
        engine.state.command3Pending = 0;
    });
    const auto ready = [&state] {
        return state.command3Pending == 1 && state.skipCommand3 == 1 && state.updateEnabled == 1;
    };
    if (opened == 0 || !WaitUntil(ready, RETURN_SECONDS, true)) {
        result.interrupted = InterruptRule::Interrupted();
        result.reason = InterruptRule::Interrupted() ? "interrupted" : "the unit is not attached or did not come back";
        return result;
    }
    result.before = VersionOf(state);
    console_.Step(shownSerial + ": version " + (result.before ? Utf16ToUtf8(*result.before) : "none") + ", updating");

    InterruptRule::SetWriting(true);
    const auto started = Clock::now();
    shownPhase_.clear();
    shownPercent_ = -1;
    sendingStarted_ = -1;
    restartsShown_ = 0;
    host.Run([](UpdateEngine &engine) { engine.update.StartUpdate(); });
    const std::u16string finished = state.texts.Get(KEY_STATUS_FINISHED);
    const std::u16string failed = state.texts.Get(KEY_STATUS_FAILED);
    auto awaySince = Clock::now();
    for (;;) {
        const double elapsed = SecondsSince(started);
        ShowProgress(host, shownSerial, packets, elapsed);
        const std::u16string status = state.StatusLine();
        const bool busy = host.Update().IsUpdateBusy();
        if (status == finished) {
            result.ok = true;
            break;
        }
        if (status == failed && !busy) {
            result.reason = host.Update().Restarts() >= retries && retries > 0
                                ? "no version came back after " + std::to_string(retries) + " restarts"
                                : "the unit refused the update (a write was refused)";
            break;
        }
        if (state.DeviceList.IsComplete())
            awaySince = Clock::now();
        else if (SecondsSince(awaySince) > AWAY_SECONDS) {
            result.reason = "the unit left and did not come back";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    result.restarts = host.Update().Restarts();
    result.seconds = SecondsSince(started);
    console_.EndProgress();
    if (result.ok) {
        result.after = VersionOf(state);
        // After "Finish!!!" the worker re-opens the link and sends command 3:
        // the unit restarts into its application, which the next run finds.
        const uint64_t changes = state.DeviceList.ChangeCount();
        WaitUntil([&host] { return !host.Update().IsUpdateBusy(); }, RETURN_SECONDS, false);
        WaitUntil([&state, changes] { return state.DeviceList.ChangeCount() > changes && state.DeviceList.IsComplete(); },
                  RETURN_SECONDS, false);
    }
    InterruptRule::SetWriting(false);
    return result;
}
