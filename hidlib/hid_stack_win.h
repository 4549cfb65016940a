// hid.dll's declarations. mingw-w64's hidsdi.h has no C++ linkage guard of
// its own, so it is included here inside one.
#pragma once

#include <windows.h>

extern "C" {
#include <hidsdi.h>
}
