// A dialog on a resource template, run by its own modal loop so that each
// message is offered to PreTranslateMessage first (from the target window up
// through its parents), then to the dialog manager, then dispatched.
#pragma once

#include "window.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, HWND parent = nullptr);

    // Creates the dialog and runs the modal loop until EndDialog or a quit
    // request; destroys the window and answers the EndDialog result, or -1
    // when a quit request ended the loop (the request is posted again).
    INT_PTR DoModal();
    // Ends the modal loop with `result` once the current message is handled.
    void EndDialog(int result);

    BOOL PreTranslateMessage(MSG *message) override;

protected:
    // Runs on WM_INITDIALOG, with the window bound; TRUE gives the default focus.
    virtual BOOL OnInitDialog();
    // IDOK and IDCANCEL end the dialog with that result.
    virtual void OnOK();
    virtual void OnCancel();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    static INT_PTR CALLBACK StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Offers the message to the bound windows from its target up to this dialog.
    bool WalkPreTranslateTree(MSG &message);

    UINT templateId_;
    HWND parent_;
    bool endRequested_ = false;
    int result_ = 0;
};
