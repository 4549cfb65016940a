#include "device_registry.h"

#include "device_text.h"

DeviceRegistry::DeviceRegistry(ProgramState &state, MainWindow &window, DeviceCommands &commands,
                               EngineEvents &events, DebugSink &debug, ArrivalCommand3 command3)
    : state_(state), window_(window), commands_(commands), events_(events), debug_(debug), command3_(command3)
{}

intptr_t DeviceRegistry::OnDeviceMonitor(uintptr_t wParam, const _DEVICE_STATE *record)
{
    if (wParam != 1 || record == nullptr)
        return 1;
    const _DEVICE_STATE copy = *record;
    if (copy.state == 1)
        OnOpened(copy);
    else if (copy.state == 0)
        OnClosed(copy);
    return 1;
}

bool DeviceRegistry::MaySendCommand3() const
{
    if (state_.skipCommand3 != 0 || state_.stopRequested != 0)
        return false;
    switch (command3_) {
    case ArrivalCommand3::Always: return true;
    case ArrivalCommand3::AtOpenOnly: return !command3Sent_;
    case ArrivalCommand3::Never: return false;
    }
    return false;
}

void DeviceRegistry::OnOpened(const _DEVICE_STATE &record)
{
    debug_.Write(MonitorLine(record));
    const ArrivalResult arrival = state_.DeviceList.Arrive(record);
    // A collection that is listed already only gets its new id.
    if (arrival.replaced || !IsCompleteCount(arrival.countAfter))
        return;
    state_.deviceOpen = 1;
    events_.OnUnitPresence(true);
    if (state_.command3Pending != 0) {
        // The device is back after command 3: updates may start.
        state_.updateEnabled = 1;
        window_.PostToWindow(MSG_PROGRESS, 0, 0);
        state_.skipCommand3 = 1;
        // The first version query went out seconds ago, before a whole
        // re-enumeration. A device that has not answered it, not even late
        // through an input report, and does not answer a second query now
        // has no firmware to answer with. A later answer still clears it.
        if (state_.versionAnswered == 0)
            commands_.QueryFirmwareVersion();
        if (state_.versionAnswered == 0)
            commands_.NoteFirmwareMissing();
        events_.OnUnitReady();
    }
    if (MaySendCommand3()) {
        commands_.ReopenAndSendCommand3();
        state_.command3Pending = 1;
        command3Sent_ = true;
    }
}

void DeviceRegistry::OnClosed(const _DEVICE_STATE &record)
{
    debug_.Write(MonitorLine(record));
    const RemovalResult removal = state_.DeviceList.Remove(record.dwDeviceID);
    // A close that matches no entry of a non-empty list is stale and changes
    // nothing; a close while the list is empty means the device is gone.
    const bool lastOneGone = removal.removed && removal.countAfter == 0 && state_.deviceOpen != 0;
    if (removal.wasEmpty || lastOneGone) {
        state_.deviceOpen = 0;
        state_.updateEnabled = 0;
    }
    if (removal.removed && IsCompleteCount(removal.countAfter + 1) && !IsCompleteCount(removal.countAfter))
        events_.OnUnitPresence(false);
}
