// Children on Windows: CreateProcessW with anonymous pipes for stdin and
// stdout. CREATE_NEW_PROCESS_GROUP keeps the console's Ctrl+C from the child
// (Ctrl+Break still reaches it; a supervised child ignores both).
#include "child_process.h"

#include "module_file_name_win.h"
#include "quoted_argument_win.h"
#include "scoped_handles_win.h"
#include "system_error_text_win.h"
#include "wide_text_win.h"

#include <windows.h>

#include <mutex>

namespace {

class WindowsChild final : public ChildProcess {
public:
    WindowsChild(UniqueHandle process, UniqueHandle output, UniqueHandle input)
        : process_(std::move(process)), output_(std::move(output)), input_(std::move(input))
    {}
    // Closing the pipes gives the child end of file on its stdin and makes its later writes to
    // stdout fail. The destructor does not wait for the process; a caller who needs its end or
    // exit code calls Wait first.
    ~WindowsChild() override
    {
        input_.Reset();
        output_.Reset();
    }

    // Blocks in ReadFile until bytes come. Every failure is reported as 0, the same as the end of
    // the output.
    size_t Read(char *buffer, size_t size) override
    {
        DWORD read = 0;
        if (!ReadFile(output_.Get(), buffer, static_cast<DWORD>(size), &read, nullptr))
            return 0; // ERROR_BROKEN_PIPE: the child ended
        return read;
    }

    // The lock keeps lines told from different threads whole and in turn. A partial write counts
    // as failure.
    bool Tell(const std::string &line) override
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        DWORD written = 0;
        return WriteFile(input_.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
               written == line.size();
    }

    // Can be called again, since the process handle stays open and keeps the exit code. The code
    // is unsigned in Windows: 0xC0000005 comes back as -1073741819.
    int Wait() override
    {
        WaitForSingleObject(process_.Get(), INFINITE);
        DWORD code = 0;
        return GetExitCodeProcess(process_.Get(), &code) ? static_cast<int>(code) : -1;
    }

private:
    UniqueHandle process_;
    UniqueHandle output_;
    UniqueHandle input_;
    std::mutex inputMutex_;
};

// The child's ends of the pipes are made inheritable only while its
// CreateProcessW runs, so that no other child inherits them and keeps a pipe
// open after its own child has ended.
std::mutex startMutex;

} // namespace

std::unique_ptr<ChildProcess> StartThisProgram(const std::vector<std::u16string> &arguments, std::string &error)
{
    // The full path serves as the application name, so CreateProcessW searches no directories, and
    // again, quoted, as the first word of the command line.
    const std::wstring program = ModuleFileName(nullptr);
    if (program.empty()) {
        error = SystemErrorText("cannot tell this program's path");
        return nullptr;
    }
    std::wstring commandLine = QuotedArgument(program);
    for (const std::u16string &argument : arguments)
        commandLine += L" " + QuotedArgument(ToWide(argument));

    // Declared before the handles, so it is destroyed after them: the child's inheritable ends are
    // closed again before another thread can start a child.
    std::lock_guard<std::mutex> lock(startMutex);
    HANDLE outputRead = nullptr, outputWrite = nullptr, inputRead = nullptr, inputWrite = nullptr;
    // Without security attributes both ends start out not inheritable; only the child's two ends
    // are switched on further down.
    if (!CreatePipe(&outputRead, &outputWrite, nullptr, 0)) {
        error = SystemErrorText("cannot make a pipe");
        return nullptr;
    }
    UniqueHandle parentOutput(outputRead), childOutput(outputWrite);
    if (!CreatePipe(&inputRead, &inputWrite, nullptr, 0)) {
        error = SystemErrorText("cannot make a pipe");
        return nullptr;
    }
    UniqueHandle childInput(inputRead), parentInput(inputWrite);
    // The child gets an inheritable copy of stderr, so the parent's own handle keeps its
    // inheritance setting.
    HANDLE errorCopy = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &errorCopy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    UniqueHandle childError(errorCopy);
    SetHandleInformation(childOutput.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(childInput.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput.Get();
    startup.hStdOutput = childOutput.Get();
    startup.hStdError = childError.Get();
    PROCESS_INFORMATION started{};
    // TRUE passes on every handle that is inheritable at this moment, not just the three in
    // startup. The command line goes in as a writable buffer because CreateProcessW may change it.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                        nullptr, nullptr, &startup, &started)) {
        error = SystemErrorText("cannot start q7n0-cli for the unit");
        return nullptr;
    }
    // Closing the thread's handle does not affect the running thread.
    CloseHandle(started.hThread);
    // On return the parent's copies of childOutput and childInput close. Were childOutput left
    // open here, Read would never see the pipe break when the child ends.
    return std::make_unique<WindowsChild>(UniqueHandle(started.hProcess), std::move(parentOutput),
                                          std::move(parentInput));
}
