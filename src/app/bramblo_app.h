// The application object: works out the program's folder, loads the device
// library beside it and runs the main window as a modal dialog.
#pragma once

#include "app.h"

#include <string>

class CBrambloApp : public CWinApp {
protected:
    // Runs the whole program and answers FALSE: there is no message loop
    // after the main window has closed.
    BOOL InitInstance() override;
};

