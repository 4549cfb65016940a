/*
 * Runs a modeless dialog window as a modal one. DoModal creates the window, and WM_INITDIALOG,
 * sent during that creation, binds it to the object passed as lParam. The loop then pumps messages
 * with the parent disabled, until EndDialog sets a flag that is tested before the next message is
 * fetched.
 */
#include "dialog.h"

#include "boundary_guard_win.h"

CDialog::CDialog(UINT templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

INT_PTR CALLBACK CDialog::StaticDialogProc(HWND window, UINT message, WPARAM, LPARAM lParam)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    auto *self = reinterpret_cast<CDialog *>(lParam);
    return GuardWin32Boundary("CDialog dialog procedure", INT_PTR{FALSE}, [&]() -> INT_PTR {
        self->SubclassWindow(window);
        return self->OnInitDialog();
    });
}

INT_PTR CDialog::DoModal()
{
    // Reset before creation, because OnInitDialog runs inside CreateDialogParamW and may already
    // call EndDialog; the loop is then skipped and that result still returned.
    endRequested_ = false;
    result_ = 0;
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), parent_,
                                     &CDialog::StaticDialogProc, reinterpret_cast<LPARAM>(this));
    if (!dialog)
        return -1;
    if (parent_)
        EnableWindow(parent_, FALSE);
    ShowWindow(dialog, SW_SHOW);

    INT_PTR result = -1;
    MSG message{};
    while (!endRequested_) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
            // A quit request ends the dialog; whoever runs next must see it too.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (WalkPreTranslateTree(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (endRequested_)
        result = result_;
    // The parent is enabled before the dialog goes away: a disabled window cannot be activated, so
    // Windows would bring some other window to the front.
    if (parent_)
        EnableWindow(parent_, TRUE);
    DestroyWindow();
    return result;
}

void CDialog::EndDialog(int result)
{
    result_ = result;
    endRequested_ = true;
}

bool CDialog::WalkPreTranslateTree(MSG &message)
{
    HWND dialog = GetSafeHwnd();
    for (HWND window = message.hwnd; window; window = ::GetParent(window)) {
        if (CWnd *bound = FromHandle(window); bound && bound->PreTranslateMessage(&message))
            return true;
        // GetParent answers the owner for a popup window, so without this stop the walk could go
        // on into the window behind the dialog.
        if (window == dialog)
            break;
    }
    return false;
}

BOOL CDialog::PreTranslateMessage(MSG *message)
{
    // Keyboard and mouse input goes through the dialog manager (Tab, Escape,
    // Enter); it dispatches what it takes itself.
    const bool isInput = (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST) ||
                         (message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST);
    return isInput && IsDialogMessageW(GetSafeHwnd(), message);
}

BOOL CDialog::OnInitDialog() { return TRUE; }
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM)
{
    switch (LOWORD(wParam)) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
    default: return FALSE;
    }
}
