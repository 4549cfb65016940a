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
