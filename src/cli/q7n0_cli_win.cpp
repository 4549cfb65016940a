// q7n0-cli.exe: the command-line updater on Windows. It loads HidDevice.dll
// from its own folder as the window does; everything else is the portable
// run (cli_run.h) over the engine hosted in a message-only window.
#include "cli_interrupt.h"
#include "cli_run.h"
#include "full_path_name_win.h"
#include "hid_device_loader_win.h"
#include "module_file_name_win.h"
#include "precise_waiter_win.h"
#include "system_library_win.h"
#include "utf8_text.h"
#include "wide_text_win.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<InterruptRule *> interruptRule{nullptr};

// Runs on a thread the system starts for the signal.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    InterruptRule *rule = interruptRule;
    if (rule != nullptr && !rule->OnInterrupt()) {
        const char *refusal = InterruptRule::RefusalText();
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), refusal, static_cast<DWORD>(std::char_traits<char>::length(refusal)),
                  &written, nullptr);
    }
    return TRUE;
}

class WindowsCliPlatform final : public CliPlatform {
public:
    std::u16string DefaultFirmwarePath() override { return FromWide(ExecutableFolder()) + FIRMWARE_FILE_NAME; }
    std::u16string FullPath(const std::u16string &path) override { return FromWide(FullPathName(ToWide(path))); }
    bool LoadDeviceLibrary(std::string &error) override
    {
        if (library_.Load(ExecutableFolder()))
            return true;
        error = Utf16ToUtf8(FromWide(library_.Error()));
        return false;
    }
    const HidDeviceApi &Api() override { return library_.Api(); }
    const HidUnitChoiceApi &UnitChoice() override { return library_.UnitChoice(); }
    Waiter &Waits() override { return waiter_; }
    bool StderrIsConsole() override
    {
        // The lines of several units at once are rewritten with the
        // terminal's escape sequences, which a console takes once asked to.
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        if (GetConsoleMode(error, &mode) == FALSE)
            return false;
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        return true;
    }
    void DebuggerOutput(const std::u16string &line) override { OutputDebugStringW(ToWide(line).c_str()); }
    void CatchInterrupts(InterruptRule &rule) override
    {
        interruptRule = &rule;
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    }
    // The rule ends with the run; a Ctrl+C after it finds none.
    void ReleaseInterrupts() override { interruptRule = nullptr; }
    ~WindowsCliPlatform() override { interruptRule = nullptr; }

private:
    PreciseWaiter waiter_;
    HidDeviceLibrary library_; // last in, first out: unloaded after every engine has closed its link
};

} // namespace

int wmain(int argc, wchar_t **argv)
{
    RestrictDllSearchPath();
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(FromWide(argv[i]));
    WindowsCliPlatform platform;
    return RunCli(arguments, platform);
}
