/*
 * Keeps the last version behind one mutex and builds its texts from a copy, so formatting runs
 * outside the lock.
 */
#include "program_state.h"

#include "device_text.h"

std::optional<VersionNumbers> ProgramState::Version() const
{
    std::lock_guard<std::mutex> lock(versionMutex_);
    return version_;
}

std::u16string ProgramState::FirmwareVersion() const
{
    // Both numbers come from one copy, so a concurrent SetVersion cannot mix two versions.
    const std::optional<VersionNumbers> version = Version();
    return version ? VersionText(version->major, version->minor) : std::u16string();
}

void ProgramState::SetVersion(const std::optional<VersionNumbers> &version)
{
    std::lock_guard<std::mutex> lock(versionMutex_);
    version_ = version;
}

std::u16string ProgramState::VersionShown() const
{
    const std::u16string version = FirmwareVersion();
    // A known version wins over the flag.
    if (version.empty() && firmwareMissing != 0)
        return std::u16string(1, u'-');
    return version;
}
