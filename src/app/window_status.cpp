#include "window_status.h"

std::u16string_view FirmwareFileStatusKey(FirmwareFileStatus status)
{
    switch (status) {
    case FirmwareFileStatus::Valid: return u"";
    case FirmwareFileStatus::NotFound: return KEY_STATUS_FIRMWARE_NOT_FOUND;
    case FirmwareFileStatus::NotAFile: return KEY_STATUS_FIRMWARE_NOT_FOUND;
    case FirmwareFileStatus::Damaged: return KEY_STATUS_FIRMWARE_DAMAGED;
    case FirmwareFileStatus::TooLarge: return KEY_STATUS_FIRMWARE_TOO_LARGE;
    }
    return u"";
}

WindowStatus::WindowStatus(const Texts &texts, std::function<void(const WindowRect &)> invalidate)
    : texts_(texts), invalidate_(std::move(invalidate))
{}

std::u16string WindowStatus::Text() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

void WindowStatus::ShowReady() { Show(KEY_STATUS_READY, nullptr); }

void WindowStatus::ShowBusy() { Show(KEY_STATUS_BUSY, Area::FullWidth); }

void WindowStatus::Show(std::u16string_view key, Area area)
{
    Show(key, area == Area::Status ? &STATUS_AREA : &STATUS_LINE_FULL_WIDTH);
}

void WindowStatus::Show(std::u16string_view key, const WindowRect *area)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        key_ = std::u16string(key);
        text_ = texts_.Get(key);
    }
    // Outside the lock: the repaint may come back for the text at once.
    if (area != nullptr)
        invalidate_(*area);
}

void WindowStatus::ShowUpdateText(std::u16string_view key)
{
    bool fitsStatusArea = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool updateText = key_ == KEY_STATUS_READY || key_ == KEY_STATUS_UPDATING ||
                                key_ == KEY_STATUS_FINISHED || key_ == KEY_STATUS_FAILED;
        fitsStatusArea = key_.empty() || (updateText && texts_.IsBuiltIn(key_));
    }
    Show(key, fitsStatusArea ? Area::Status : Area::FullWidth);
}

void WindowStatus::OnVersionRead(const std::optional<VersionNumbers> &version)
{
    // An empty answer leaves the shown version to the next repaint for
    // another cause.
    if (!version)
        return;
    // A device that answers has its firmware: the normal text comes back,
    // unless an update has put its own text on the line meanwhile.
    bool wasMissing = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasMissing = key_ == KEY_STATUS_FIRMWARE_MISSING;
    }
    if (wasMissing)
        Show(KEY_STATUS_READY, Area::FullWidth);
    versionChanged_ = 1;
}

void WindowStatus::OnFirmwareMissing()
{
    Show(KEY_STATUS_FIRMWARE_MISSING, Area::FullWidth);
    versionChanged_ = 1; // repaints the version area with its dash
}

void WindowStatus::OnPhase(UpdatePhase phase)
{
    if (phase == UpdatePhase::Waiting)
        ShowUpdateText(KEY_STATUS_UPDATING);
}

void WindowStatus::OnOutcome(const UpdateOutcome &outcome)
{
    switch (outcome.kind) {
    case OutcomeKind::Finished: ShowUpdateText(KEY_STATUS_FINISHED); return;
    case OutcomeKind::FileRefused: Show(FirmwareFileStatusKey(outcome.fileStatus), Area::FullWidth); return;
    case OutcomeKind::WriteRefused:
    case OutcomeKind::NoVersion:
    case OutcomeKind::UnitGone:
    case OutcomeKind::Aborted: ShowUpdateText(KEY_STATUS_FAILED); return;
    case OutcomeKind::Stopped: return; // the program is ending
    }
}
