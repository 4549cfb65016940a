// q7n0-cli on Linux: the command-line updater over the hidraw link
// (hidraw/hidraw_link.h) in place of HidDevice.dll; everything else is the
// portable run (cli_run.h) over the engine hosted on a loop of its own
// (engine_host_posix.h).
#include "cli_interrupt.h"
#include "cli_run.h"
#include "hidraw_link.h"
#include "precise_waiter_posix.h"
#include "program_state.h"
#include "unit_driver.h"
#include "utf8_text.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

// The signals that stop a run as Ctrl+C does: from the terminal, from a
// service manager or kill, and the terminal going away. Blocked in every
// thread and taken by one thread of their own, so that no thread is cut
// short in the middle of a write.
sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

void WriteToStderr(const char *text)
{
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Takes the stop signals on a thread of its own and hands each to the rule.
class SignalCatcher {
public:
    void Start(InterruptRule &rule)
    {
        rule_ = &rule;
        try {
            thread_ = std::thread([this] { Catch(); });
        } catch (const std::system_error &) {
            // Nobody would take them: the signals end the program as they
            // do any other, which is better than a Ctrl+C that does nothing.
            const sigset_t signals = StopSignals();
            pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        }
    }
    // Wakes the thread with a signal of its own set and waits for it to end.
    void Stop()
    {
        if (!thread_.joinable())
            return;
        stopping_ = true;
        pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }
    ~SignalCatcher() { Stop(); }

private:
    void Catch()
    {
        const sigset_t signals = StopSignals();
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0)
                continue;
            if (stopping_)
                return;
            if (!rule_->OnInterrupt())
                WriteToStderr(InterruptRule::RefusalText());
        }
    }

    InterruptRule *rule_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Stands in for a host while a unit's nodes are tried: what the link posts
// then is not wanted.
class DiscardedNotifications final : public HidNotificationSink {
public:
    void Post(uint32_t, uintptr_t, uintptr_t) override {}
};

// The engine takes ordinal 2's 0 for "the right device is not attached". A
// unit whose hidraw nodes are there but cannot be opened for lack of
// permission is told apart before any unit is driven: the HID layer cannot
// be used then, and the link's sentence names the node and the udev rule.
// Each listed unit's nodes are opened and closed again; nothing is sent.
std::string AccessProblemOfAttachedUnits(const HidDeviceApi &api, const HidUnitChoiceApi &choice)
{
    std::string problem;
    for (const HidUnitInfo &unit : ListUnits(choice)) {
        if (!IsQ7N0(unit))
            continue;
        const std::u16string serial = SerialOf(unit);
        choice.chooseUnit(serial.c_str());
        const DeviceFilter filter = MakeQ7N0Filter();
        api.setFilter(&filter, 0);
        DiscardedNotifications sink;
        const bool opened = api.startWatching(NotificationSinkHandle(sink), MSG_DEVICE_MONITOR, 0) != 0;
        api.stopWatching(0); // ends the link's watcher before the sink goes
        if (!opened)
            problem = HidrawAccessProblem();
        if (!problem.empty())
            break;
    }
    choice.chooseUnit(nullptr);
    return problem;
}

std::u16string FolderOfProgram()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return u""; // no /proc: the current folder
    return Utf8ToUtf16(program.parent_path().string()) + u"/";
}

class LinuxCliPlatform final : public CliPlatform {
public:
    std::u16string DefaultFirmwarePath() override { return FullPath(FolderOfProgram() + FIRMWARE_FILE_NAME); }
    // Absolute, as the system would find it now; nothing needs to exist.
    std::u16string FullPath(const std::u16string &path) override
    {
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(Utf16ToUtf8(path), error);
        return error ? path : Utf8ToUtf16(full.string());
    }
    bool LoadDeviceLibrary(std::string &error) override
    {
        if (!StartHidrawLink(error))
            return false;
        error = AccessProblemOfAttachedUnits(api_, choice_);
        return error.empty();
    }
    const HidDeviceApi &Api() override { return api_; }
    const HidUnitChoiceApi &UnitChoice() override { return choice_; }
    Waiter &Waits() override { return waiter_; }
    bool StderrIsConsole() override { return isatty(STDERR_FILENO) == 1; }
    // A Linux program has no debugger output; --log keeps the lines.
    void DebuggerOutput(const std::u16string &) override {}
    void CatchInterrupts(InterruptRule &rule) override { signals_.Start(rule); }
    void ReleaseInterrupts() override { signals_.Stop(); }

private:
    const HidDeviceApi api_ = HidrawDeviceApi();
    const HidUnitChoiceApi choice_ = HidrawUnitChoiceApi();
    PreciseWaiter waiter_;
    SignalCatcher signals_;
};

} // namespace

int main(int argc, char **argv)
{
    // Before any thread exists, so that every thread inherits the mask.
    const sigset_t stopSignals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A reader that goes away (`| head`) must not end the program in the
    // middle of an update: its writes fail instead.
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(Utf8ToUtf16(argv[i]));
    LinuxCliPlatform platform;
    return RunCli(arguments, platform);
}
