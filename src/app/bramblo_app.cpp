#include "bramblo_app.h"

#include "bramblo_dlg.h"
#include "hid_device_loader_win.h"
#include "module_file_name_win.h"
#include "ole_session.h"
#include "system_library_win.h"
#include "texts.h"
#include "wide_text_win.h"

#include <commctrl.h>

BOOL CBrambloApp::InitInstance()
{
    // Held while the window lives: its tooltips are a class of this DLL.
    const SystemLibrary commonControls(L"comctl32.dll");
    if (const auto initCommonControlsEx =
            commonControls.Entry<decltype(&InitCommonControlsEx)>("InitCommonControlsEx")) {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        initCommonControlsEx(&controls);
    }
    CWinApp::InitInstance();
    const OleSession ole;

    const std::wstring exeFolder = ExecutableFolder();
    HidDeviceLibrary library;
    if (!library.Load(exeFolder)) {
        // No Strings.xml is read without the library: the built-in title.
        const std::wstring caption = ToWide(std::u16string(BuiltInText(KEY_TITLE)));
        MessageBoxW(nullptr, TEXT_LIBRARY_MISSING, caption.c_str(), MB_ICONWARNING | MB_OK);
    } else {
        CBrambloDlg dialog(library.Api(), FromWide(exeFolder));
        dialog.DoModal();
        // The library's threads must stop before its code is unloaded.
        dialog.CloseDeviceLink();
    }
    return FALSE;
}
