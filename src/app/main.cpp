// Entry point of Q7N0Update.exe.
#include "bramblo_app.h"
#include "system_library_win.h"

// The one application object, made before anything else of the program.
static CBrambloApp theApp;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Before any DLL is loaded by name: the program's static imports are all
    // known DLLs, so nothing has been taken from its folder yet.
    RestrictDllSearchPath();
    return theApp.Run();
}
