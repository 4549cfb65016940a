/*
 * Creates a system button and binds it to its object, turning the edges of the given rectangle
 * into width and height.
 */
#include "button.h"

bool CButton::Create(const wchar_t *caption, DWORD style, const RECT &area, HWND parent, UINT controlId)
{
    HWND button = CreateWindowExW(
        0, L"BUTTON", caption, style, area.left, area.top, area.right - area.left, area.bottom - area.top, parent,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId)), GetModuleHandleW(nullptr), nullptr);
    return button && SubclassWindow(button);
}
