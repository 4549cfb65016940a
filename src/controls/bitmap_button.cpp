#include "bitmap_button.h"

#include "skin_pictures_win.h"

#include <windowsx.h>

CBitmapBtn::~CBitmapBtn() = default; // the four pictures delete their bitmaps

// ---- set-up

void CBitmapBtn::PreSubclassWindow()
{
    SendMessage(BM_SETSTYLE, (GetStyle() & 0xFFFF) | BS_OWNERDRAW, TRUE);
    CButton::PreSubclassWindow();
    ModifyStyle(WS_TABSTOP, 0);
    // The class style is shared: this takes CS_PARENTDC from every system
    // button of the process, which the owner-drawn looks need (a button must
    // not draw through its parent's context).
    HWND button = GetSafeHwnd();
    SetClassLongPtrW(button, GCL_STYLE, static_cast<LONG_PTR>(GetClassLongPtrW(button, GCL_STYLE) & ~CS_PARENTDC));
}

void CBitmapBtn::SetStatePictures(const CBitmap &normalSource, const CBitmap &hoverSource, const CBitmap &pressedSource,
                                  const CBitmap &disabledSource, const RECT &area)
{
    CClientDC reference(GetSafeHwnd());
    CutPicture(normalPicture, reference.GetSafeHdc(), normalSource, area);
    CutPicture(hoverPicture, reference.GetSafeHdc(), hoverSource, area);
    CutPicture(pressedPicture, reference.GetSafeHdc(), pressedSource, area);
    CutPicture(disabledPicture, reference.GetSafeHdc(), disabledSource, area);
    ModifyStyle(WS_BORDER | WS_TABSTOP, 0);
}

void CBitmapBtn::EnsureToolTip()
{
    if (toolTip.GetSafeHwnd())
        return;
    toolTip.Create(GetSafeHwnd(), 0);
    toolTip.Activate(false);
}

void CBitmapBtn::SetToolTipText(const std::wstring &text)
{
    EnsureToolTip();
    if (toolTip.GetToolCount() == 0)
        toolTip.AddTool(GetSafeHwnd(), text.c_str(), GetClientRect(), 1);
    toolTip.UpdateTipText(text.c_str(), GetSafeHwnd(), 1);
    toolTip.Activate(true);
}

BOOL CBitmapBtn::PreTranslateMessage(MSG *message)
{
    EnsureToolTip();
    toolTip.RelayEvent(message);
    return CButton::PreTranslateMessage(message);
}

BOOL CBitmapBtn::OnCommand(WPARAM wParam, LPARAM lParam) { return CButton::OnCommand(wParam, lParam); }

LRESULT CBitmapBtn::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CButton::DefWindowProc(message, wParam, lParam);
}

// ---- drawing

const CBitmap &CBitmapBtn::PictureForState(UINT itemState) const
{
    const bool disabled = (itemState & ODS_DISABLED) != 0;
    if (toggleMode) {
        if (disabled)
            return disabledPicture;
        if (toggledOn)
            return pressedPicture;
        return hovering ? hoverPicture : normalPicture;
    }
    if (itemState & ODS_SELECTED)
        return pressedPicture;
    if (hovering)
        return hoverPicture;
    return disabled ? disabledPicture : normalPicture;
}

void CBitmapBtn::DrawItem(DRAWITEMSTRUCT *item)
{
    const RECT client = GetClientRect();
    const CBitmap &picture = PictureForState(item->itemState);
    if (picture.IsEmpty()) {
        // No picture for this state (the skin could not be loaded): a plain
        // face with a thin frame, so the button can still be found and clicked.
        FillRect(item->hDC, &client, GetSysColorBrush(COLOR_BTNFACE));
        FrameRect(item->hDC, &client, GetSysColorBrush(COLOR_3DDKSHADOW));
        return;
    }
    CDC pictureDc;
    pictureDc.CreateCompatibleDC(item->hDC);
    pictureDc.SelectObject(picture);
    BitBlt(item->hDC, 0, 0, client.right - client.left, client.bottom - client.top, pictureDc.GetSafeHdc(), 0, 0,
           SRCCOPY);
}

// ---- messages

bool CBitmapBtn::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    result = 0;
    switch (message) {
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return true;
    case WM_CAPTURECHANGED: OnCaptureChanged(); return true;
    case WM_KILLFOCUS: OnKillFocus(); return true;
    case WM_ERASEBKGND: return true; // nothing is erased: DrawItem covers the button
    case WM_LBUTTONDOWN: OnLButtonDown(); return true;
    case WM_LBUTTONUP: OnLButtonUp(); return true;
    case WM_RBUTTONDOWN: OnRButtonDown(); return true;
    case WM_KEYDOWN: return true; // swallowed: no key presses the button
    case WM_KEYUP: return true;
    default: return false;
    }
}

HWND CBitmapBtn::OwnerWindow() const
{
    HWND owner = GetWindow(GetSafeHwnd(), GW_OWNER);
    return owner ? owner : GetParent();
}

void CBitmapBtn::OnMouseMove(UINT flags, POINT point)
{
    Default();
    const bool leftDown = (flags & MK_LBUTTON) != 0;
    if (leftDown && hovering == 0)
        return; // a drag that began elsewhere: not ours, not even passed on

    HWND button = GetSafeHwnd();
    if (GetCapture() != button && GetActiveWindow() && OwnerWindow()) {
        // The pointer has just arrived: hold the capture to see it leave.
        hovering = 1;
        SetCapture(button);
        Invalidate(TRUE);
    } else {
        POINT screen = point;
        ClientToScreen(button, &screen);
        HWND under = WindowFromPoint(screen);
        if (under && under != button) {
            if (hovering == 1) {
                hovering = 0;
                Invalidate(TRUE);
            }
            if (!leftDown)
                ReleaseCapture();
        }
    }

    POINT screen = point;
    ClientToScreen(button, &screen);
    const auto x = static_cast<WORD>(screen.x & 0xFFFF);
    const auto y = static_cast<WORD>(screen.y & 0xFFFF);
    ::PostMessageW(GetParent(), WM_MOUSEMOVE, flags, MAKELPARAM(x, y));
}

void CBitmapBtn::OnCaptureChanged()
{
    if (hovering == 1)
        ReleaseCapture();
    Default();
}

void CBitmapBtn::OnKillFocus()
{
    Default();
    hovering = 0;
}

void CBitmapBtn::OnLButtonDown()
{
    HWND owner = OwnerWindow();
    if (owner && owner != GetActiveWindow())
        SetFocus(owner);
    Default();
}

void CBitmapBtn::OnLButtonUp()
{
    if (!toggleMode) {
        Default();
        return;
    }
    toggledOn = !toggledOn;
    Invalidate(TRUE);
    ::SendMessageW(GetParent(), WM_COMMAND, TOGGLE_COMMAND, reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

void CBitmapBtn::OnRButtonDown()
{
    const auto controlId = static_cast<WORD>(GetDlgCtrlID(GetSafeHwnd()));
    ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(controlId, RIGHT_PRESS_CODE),
                   reinterpret_cast<LPARAM>(GetSafeHwnd()));
    Default();
}
