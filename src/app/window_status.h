// What the main window makes of the engine's events: its status line in the
// user's language, the area of the window each change repaints, and whether
// the version area needs a repaint at the next refresh tick. Portable, so
// that the texts and areas of every outcome are tested natively.
#pragma once

#include "engine_events.h"
#include "texts.h"
#include "window_layout.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// The Strings.xml key of a refused file's status text; empty for Valid.
std::u16string_view FirmwareFileStatusKey(FirmwareFileStatus status);

class WindowStatus final : public EngineEvents {
public:
    // `texts` lives as long as this object; `invalidate` repaints an area
    // with erase, from any thread.
    WindowStatus(const Texts &texts, std::function<void(const WindowRect &)> invalidate);

    std::u16string Text() const;
    // The status line at start, before the first paint: nothing to repaint.
    void ShowReady();
    // Closing was refused while an update runs.
    void ShowBusy();
    // True once after a version came or the firmware went missing: the
    // refresh timer repaints the window then.
    bool TakeVersionChanged() { return versionChanged_.exchange(0) != 0; }

    // EngineEvents
    void OnVersionRead(const std::optional<VersionNumbers> &version) override;
    void OnFirmwareMissing() override;
    void OnPhase(UpdatePhase phase) override;
    void OnOutcome(const UpdateOutcome &outcome) override;

private:
    enum class Area { Status, FullWidth };
    // The update's own texts repaint the status area when the text before
    // was one of them in its built-in English; anything else before (a
    // refused file, a refused close, a translation) may reach past that
    // area, so then the whole line is repainted.
    void ShowUpdateText(std::u16string_view key);
    void Show(std::u16string_view key, Area area);
    void Show(std::u16string_view key, const WindowRect *area);

    const Texts &texts_;
    std::function<void(const WindowRect &)> invalidate_;
    mutable std::mutex mutex_;
    std::u16string key_; // the key whose text the line shows; empty at first
    std::u16string text_;
    std::atomic<int> versionChanged_{0};
};
