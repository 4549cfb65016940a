#include "bitmap_button.h"

#include "skin_pictures_win.h"

#include <windowsx.h>

namespace {

constexpr int FOCUS_MARK_INSET = 3; // pixels between the button's edge and its focus mark

} // namespace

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

void CBitmapBtn::EnableKeyboard()
{
    keyboard_ = true;
    ModifyStyle(0, WS_TABSTOP);
}

void CBitmapBtn::ShowFocusMark()
{
    if (!focusMarkShown_) {
        focusMarkShown_ = true;
        Invalidate(FALSE);
    }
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
    } else {
        CDC pictureDc;
        pictureDc.CreateCompatibleDC(item->hDC);
        pictureDc.SelectObject(picture);
        BitBlt(item->hDC, 0, 0, client.right - client.left, client.bottom - client.top, pictureDc.GetSafeHdc(), 0, 0,
               SRCCOPY);
    }
    DrawFocusMark(item->hDC, item->itemState, client);
}

// Shown only once the keyboard has moved the focus, as standard buttons do
// with keyboard cues: a mouse user, who never pressed Tab, sees the pictures
// exactly as the skin made them, while a keyboard user always sees where the
// focus is. Our own flag rather than the window's UI state, which Wine 8
// does not keep hidden for a dialog's buttons.
void CBitmapBtn::DrawFocusMark(HDC dc, UINT itemState, const RECT &client)
{
    if (!keyboard_ || !focusMarkShown_ || (itemState & ODS_FOCUS) == 0)
        return;
    RECT mark = client;
    InflateRect(&mark, -FOCUS_MARK_INSET, -FOCUS_MARK_INSET);
    // DrawFocusRect inverts: the mark reads on light and dark faces alike.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    DrawFocusRect(dc, &mark);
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
    case WM_KEYDOWN: return OnKey(message, wParam); // swallowed unless EnableKeyboard
    case WM_KEYUP: return OnKey(message, wParam);
    case WM_GETDLGCODE: result = OnGetDlgCode(reinterpret_cast<const MSG *>(lParam)); return keyboard_;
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

// Space is the button's own: the standard button shows the pressed look on
// the press and sends BN_CLICKED on the release. Enter, which the dialog
// manager would turn into IDOK, presses the focused button at once.
bool CBitmapBtn::OnKey(UINT message, WPARAM key)
{
    if (!keyboard_)
        return true;
    if (key == VK_SPACE)
        return false;
    if (key == VK_RETURN && message == WM_KEYDOWN) {
        const auto controlId = static_cast<WORD>(GetDlgCtrlID(GetSafeHwnd()));
        ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetSafeHwnd()));
    }
    return true;
}

LRESULT CBitmapBtn::OnGetDlgCode(const MSG *message)
{
    const bool enter = message && message->message == WM_KEYDOWN && message->wParam == VK_RETURN;
    return DLGC_BUTTON | (enter ? DLGC_WANTMESSAGE : 0);
}
