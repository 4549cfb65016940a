// The engine's pieces wired as the main window wires them, for the tests that
// look inside: the recorder stands in for the library, the host window, the
// waits and the trace, and hears the engine's events beside the window's
// status line (WindowStatus), whose repaints it records in order.
#pragma once

#include "core_recorder.h"
#include "device_commands.h"
#include "device_registry.h"
#include "program_state.h"
#include "texts.h"
#include "update_sequence.h"
#include "window_status.h"

// Hands every event to two listeners, in order.
class EventsFanOut final : public EngineEvents {
public:
    EventsFanOut(EngineEvents &first, EngineEvents &second) : first_(first), second_(second) {}
    void OnUnitPresence(bool complete) override { first_.OnUnitPresence(complete), second_.OnUnitPresence(complete); }
    void OnUnitReady() override { first_.OnUnitReady(), second_.OnUnitReady(); }
    void OnVersionRead(const std::optional<VersionNumbers> &version) override
    {
        first_.OnVersionRead(version), second_.OnVersionRead(version);
    }
    void OnFirmwareMissing() override { first_.OnFirmwareMissing(), second_.OnFirmwareMissing(); }
    void OnPhase(UpdatePhase phase) override { first_.OnPhase(phase), second_.OnPhase(phase); }
    void OnProgress(size_t packet, size_t packets) override
    {
        first_.OnProgress(packet, packets), second_.OnProgress(packet, packets);
    }
    void OnOutcome(const UpdateOutcome &outcome) override { first_.OnOutcome(outcome), second_.OnOutcome(outcome); }

private:
    EngineEvents &first_;
    EngineEvents &second_;
};

struct EnginePieces {
    explicit EnginePieces(CoreRecorder &recorder, ArrivalCommand3 command3 = ArrivalCommand3::Always)
        : window(texts, [&recorder](const WindowRect &area) { recorder.InvalidateArea(area); }),
          events(window, recorder), commands(recorder.Api(), state, recorder, events, recorder, recorder),
          registry(state, recorder, commands, events, recorder, command3),
          update(state, recorder, commands, events, recorder, recorder)
    {}

    Texts texts;
    WindowStatus window;
    EventsFanOut events;
    ProgramState state;
    DeviceCommands commands;
    DeviceRegistry registry;
    UpdateSequence update; // last: joins its worker while the rest still exists
};
