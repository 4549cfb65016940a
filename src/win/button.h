// A push button control created by the program and bound to its object.
#pragma once

#include "window.h"

class CButton : public CWnd {
public:
    // Creates the system button window as a child of `parent` and binds it
    // (PreSubclassWindow runs during this call). False when creation failed.
    bool Create(const wchar_t *caption, DWORD style, const RECT &area, HWND parent, UINT controlId);
};
