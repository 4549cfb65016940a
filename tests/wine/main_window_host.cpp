/*
 * Runs the main window for the tests on device calls that all report success, with the test's
 * checks called from a timer inside the modal loop.
 */
#include "main_window_host.h"

#include <commctrl.h>

namespace {

int32_t HIDDEVICE_CALL StartWatching(uintptr_t, uint32_t, uint32_t) { return 1; }
int32_t HIDDEVICE_CALL StopWatching(uint32_t) { return 1; }
int32_t HIDDEVICE_CALL Write(uint32_t, const uint8_t *, uint32_t, uint32_t) { return 1; }
// Byte 0 is left as it was and the length is not looked at, so the buffer must hold at least three
// bytes.
int32_t HIDDEVICE_CALL ReadReport(uint32_t, uint8_t *buffer, uint32_t, uint32_t)
{
    buffer[1] = 2; // version 2.5
    buffer[2] = 5;
    return 1;
}
int32_t HIDDEVICE_CALL SetFilter(const DeviceFilter *, uint32_t) { return 1; }
int32_t HIDDEVICE_CALL SetInputCallback(InputReportCallback, uint32_t) { return 1; }

} // namespace

HidDeviceApi QuietDeviceApi()
{
    HidDeviceApi api;
    api.startWatching = StartWatching;
    api.stopWatching = StopWatching;
    api.writeData = Write;
    api.writeReport = Write;
    api.readReport = ReadReport;
    api.setFilter = SetFilter;
    api.setInputCallback = SetInputCallback;
    return api;
}

INT_PTR RunMainWindow(const HidDeviceApi &api, CBrambloDlg *&dialog, TIMERPROC checks, const std::u16string &exeFolder)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CBrambloDlg window(api, exeFolder);
    dialog = &window;
    // With no window given, the system picks the timer's id and passes it to `checks`, which must
    // kill it or be called again every 300 ms.
    SetTimer(nullptr, 0, 300, checks); // runs inside the modal loop
    const INT_PTR result = window.DoModal();
    dialog = nullptr;
    return result;
}
