// The application object: one per program, run from wWinMain.
#pragma once

#include <windows.h>

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp &) = delete;
    CWinApp &operator=(const CWinApp &) = delete;

    // Runs the program: InitInstance, then the message loop when it answered
    // TRUE; the exit code of the program.
    int Run();

protected:
    // Starts the program; FALSE ends it without a message loop of its own.
    virtual BOOL InitInstance();
    // Runs last; the exit code of the program.
    virtual int ExitInstance();

private:
    int exitCode_ = 0;
};
