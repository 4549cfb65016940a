/*
 * Joins the device commands, registry and update sequence over one shared state and passes the
 * host's calls on to them, from Open through the timer ticks to Close.
 */
#include "update_engine.h"

UpdateEngine::UpdateEngine(const HidDeviceApi &api, MainWindow &window, EngineEvents &events, Waiter &waiter,
                           DebugSink &debug, const EngineOptions &options)
    : commands_(api, state_, window, events, waiter, debug),
      registry_(state_, window, commands_, events, debug, options.arrivalCommand3),
      update_(state_, window, commands_, events, waiter, debug)
{
    update_.SetRestartLimit(options.restartLimit);
    update_.SetAwayLimit(options.awayLimitTicks);
}

int UpdateEngine::Open()
{
    const int opened = commands_.OpenDeviceLink();
    // Cleared after the opening, so that nothing it left in these flags survives.
    state_.deviceOpen = 0;
    state_.command3Pending = 0;
    return opened;
}

bool UpdateEngine::StartUpdate(const CheckedFirmwareImage &file)
{
    if (state_.updateEnabled != 1)
        return false;
    update_.StartUpdate(file);
    // True even when the sequence ignores the call as busy or refuses the file.
    return true;
}

void UpdateEngine::Close()
{
    // Stop before joining, or the join could last through the whole transfer and its restarts.
    update_.RequestStop();
    update_.JoinWorker();
    commands_.CloseDeviceLink();
}

bool UpdateEngine::OnTimer(uint32_t timerId)
{
    switch (timerId) {
    case TIMER_UPDATE_WAIT: update_.OnUpdateWaitTimer(); return true;
    case TIMER_UPDATE_POLL: update_.OnUpdatePollTimer(); return true;
    default: return false;
    }
}
