// HidDevice.dll over the Windows HID stack: its backend behind the shared
// export table.
#include <windows.h>

#include "hid_library_win.h"

HidDeviceBackend &TheHidDeviceBackend()
{
    static HidLibrary *library = new HidLibrary;
    return *library;
}
