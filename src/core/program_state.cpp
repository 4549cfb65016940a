/*
 * Guards the two shared texts with one mutex and hands out copies, so no caller holds a reference
 * another thread could overwrite.
 */
#include "program_state.h"

std::u16string ProgramState::FirmwareVersion() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return firmwareVersion_;
}

void ProgramState::SetFirmwareVersion(const std::u16string &text)
{
    std::lock_guard<std::mutex> lock(textMutex_);
    firmwareVersion_ = text;
}

std::u16string ProgramState::StatusLine() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return statusLine_;
}

void ProgramState::SetStatusLine(const std::u16string &text)
{
    std::lock_guard<std::mutex> lock(textMutex_);
    statusLine_ = text;
}

bool ProgramState::ReplaceStatusLine(const std::u16string &expected, const std::u16string &replacement)
{
    std::lock_guard<std::mutex> lock(textMutex_);
    // Comparing and writing under one lock keeps a text set by another thread from being
    // overwritten in between.
    if (statusLine_ != expected)
        return false;
    statusLine_ = replacement;
    return true;
}

std::u16string ProgramState::VersionShown() const
{
    // FirmwareVersion locks the non-recursive mutex itself, so it must not be held here.
    const std::u16string version = FirmwareVersion();
    // A stored text wins over the flag: "12" still shows as "12" while firmwareMissing is 1.
    if (version.empty() && firmwareMissing != 0)
        return std::u16string(1, u'-');
    return version;
}
