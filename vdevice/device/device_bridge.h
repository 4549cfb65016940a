// The simulated Q7N0's model as the device behind the bus driver: reports the
// host wrote go into the model, and what the model does by itself goes back
// to the driver (collections leaving and arriving, version answers as input
// reports). Like the model it is told the time and never waits, so its test
// runs on made-up times. Portable.
//
// The settings' refused writes (refuse_enter_update, refuse_header,
// refuse_packets) are carried out by the driver, which completes the host's
// write before the device process sees the report: the bridge arms them in
// the driver (the enter-update command at the start, the header once the
// device is in update mode, the packets once the model takes the first
// transfer header), logs each refused report as the simulated library
// does, and gives the model neither them nor those settings.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "device_state_file.h"
#include "driver_port.h"
#include "q7n0_model.h"
#include "sim_log.h"
#include "sim_settings.h"
#include "vdevice_protocol.h"

class DeviceBridge {
public:
    // `source` says where the settings came from, for the log's first line.
    DeviceBridge(const SettingsParse &settings, const std::string &source, DriverPort &port, SimLog &log);

    // Plugs the unit in when the model says the device is attached (otherwise
    // pulls it out) and arms the refused enter-update commands (and the header,
    // in update mode); false when the driver refused either.
    bool Start(SimTime now);
    // A report the host wrote at `writtenAt`, as the driver handed it over `now`.
    void OnOutputReport(const Q7N0V_OUTPUT_REPORT &report, SimTime writtenAt, SimTime now);
    // Carries out everything the device has due by `now`.
    void AdvanceTo(SimTime now);
    // When something is due next, if anything is.
    std::optional<SimTime> NextDueTime() const;
    // Pulls the unit out: the device is gone with its process.
    void Stop();

private:
    struct Appearance {
        uint32_t collection;
        uint32_t generation;
        uint16_t modelId;
    };

    void Handle(const DeviceEvent &event);
    void SetPresence(const SimCollection &collection, bool present);
    void Remember(uint32_t collection, uint32_t generation, uint16_t modelId);
    uint16_t ModelIdOf(uint32_t collection, uint32_t generation) const;
    uint16_t PresentCommandId() const;
    void TakeReply(SimTime now);
    void SendAnswer(uint16_t commandId, const uint8_t *report);
    bool ArmRefusal(uint32_t collection, uint32_t command, uint32_t skip, uint32_t count);
    bool ArmHeaderRefusal();
    void ArmPacketRefusals();

    const SimSettings settings_;
    DriverPort &port_;
    SimLog &log_;
    DeviceStateFile stateFile_;
    Q7N0Model model_;
    // Which model id each recent appearance of a collection had; a report
    // that reaches an appearance already gone still finds its old id, which
    // the model no longer knows, as with the simulated library.
    std::deque<Appearance> appearances_;
    std::optional<SimTime> replyDue_;
    bool headerRefusalArmed_ = false;
    bool packetRefusalsArmed_ = false;
};
