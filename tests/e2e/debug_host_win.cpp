// debug_host: starts a Windows program as its debugger and collects the strings
// the program writes with OutputDebugString, so that tests can read the
// updater's trace lines under Wine, where no debugger view exists.
//
//   debug_host.exe LOGFILE PROGRAM [ARGUMENTS...]
//
// Each debug string is appended to LOGFILE as UTF-8, exactly as written (the
// updater ends its lines with a line feed) and flushed at once, so a test can
// watch the file grow. The exit code is the program's own.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quoted_argument_win.h"
#include "scoped_handles_win.h"
#include "test_text_win.h"

namespace {

// Reads the debug string of one OUTPUT_DEBUG_STRING_EVENT from the debuggee.
std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO &info)
{
    const size_t units = info.nDebugStringLength;
    if (units == 0)
        return {};
    if (info.fUnicode) {
        std::wstring text(units, L'\0');
        SIZE_T read = 0;
        if (!ReadProcessMemory(process, info.lpDebugStringData, text.data(), units * sizeof(wchar_t), &read))
            return {};
        text.resize(read / sizeof(wchar_t));
        return text.substr(0, text.find(L'\0'));
    }
    std::string bytes(units, '\0');
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), units, &read))
        return {};
    bytes.resize(read);
    bytes = bytes.substr(0, bytes.find('\0'));
    int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3) {
        std::fputs("usage: debug_host LOGFILE PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    FILE *log = _wfopen(argv[1], L"ab");
    if (!log) {
        std::fprintf(stderr, "debug_host: cannot open the log file\n");
        return 2;
    }
    std::wstring commandLine;
    for (int i = 2; i < argc; ++i)
        commandLine += (i > 2 ? L" " : L"") + QuotedArgument(argv[i]);
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[2], mutableLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "debug_host: cannot start the program (error %lu)\n", GetLastError());
        std::fclose(log);
        return 2;
    }
    const UniqueHandle processHandle(process.hProcess);
    const UniqueHandle threadHandle(process.hThread);

    DWORD exitCode = 1;
    bool firstBreakpoint = true;
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE))
            break;
        DWORD continueStatus = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            const std::string line = ToUtf8(ReadDebugString(process.hProcess, event.u.DebugString));
            std::fwrite(line.data(), 1, line.size(), log);
            std::fflush(log);
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // The loader's breakpoint at start belongs to us; every other
            // exception goes back to the program as if no debugger were there.
            if (firstBreakpoint && event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                firstBreakpoint = false;
            } else {
                continueStatus = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = event.u.ExitProcess.dwExitCode;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            std::fclose(log);
            return static_cast<int>(exitCode);
        default: break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
    }
    std::fclose(log);
    return static_cast<int>(exitCode);
}
