// Entry point of Q7N0Update.exe.
#include "bramblo_app.h"

// The one application object, made before anything else of the program.
static CBrambloApp theApp;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return theApp.Run(); }
