#include "bramblo_app.h"

#include "bramblo_dlg.h"
#include "hid_device_loader_win.h"
#include "ole_session.h"
#include "wide_text.h"

#include <commctrl.h>

#include <cwchar>

std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t drive[_MAX_DRIVE] = {};
    wchar_t folder[_MAX_DIR] = {};
    _wsplitpath_s(path, drive, _MAX_DRIVE, folder, _MAX_DIR, nullptr, 0, nullptr, 0);
    return std::wstring(drive) + folder;
}

BOOL CBrambloApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    const OleSession ole;

    const std::wstring exeFolder = ExecutableFolder();
    HidDeviceLibrary library;
    if (!library.Load(exeFolder)) {
        MessageBoxW(nullptr, TEXT_LIBRARY_MISSING, ToWide(WARNING_CAPTION).c_str(), MB_ICONWARNING | MB_OK);
    } else {
        CBrambloDlg dialog(library.Api(), ToU16(exeFolder));
        dialog.DoModal();
        // The library's threads must stop before its code is unloaded.
        dialog.CloseDeviceLink();
    }
    return FALSE;
}
