// The main window in a test program, on a device library of test doubles and
// without skin files beside it.
#pragma once

#include "bramblo_dlg.h"

// Calls that succeed and do nothing, and a version query answered with 2.5;
// a test replaces the calls it watches.
HidDeviceApi QuietDeviceApi();

// Runs the main window on `api` as a modal dialog, with `dialog` pointing at
// it meanwhile and `checks` called once from inside its modal loop, and
// returns the dialog's result once the window has closed and its update
// worker has been joined. `exeFolder` (ending in a backslash) is where the
// window looks for its skin and firmware.
INT_PTR RunMainWindow(const HidDeviceApi &api, CBrambloDlg *&dialog, TIMERPROC checks,
                      const std::u16string &exeFolder = u"Z:\\no-skin-here\\");
