/*
 * Runs the program from InitInstance through the message loop to ExitInstance, which is called
 * even when InitInstance answers FALSE and no loop ran.
 */
#include "app.h"

CWinApp::CWinApp() = default;

CWinApp::~CWinApp() = default;

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return exitCode_; }

int CWinApp::Run()
{
    if (InitInstance()) {
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        exitCode_ = static_cast<int>(message.wParam);
    }
    return ExitInstance();
}
