// A window object bound to its handle: the window's procedure is replaced
// (subclassed) so that every message reaches WindowProc, which derived classes
// override; the original procedure stays reachable through DefWindowProc.
#pragma once

#include <windows.h>

class CWnd {
public:
    CWnd() = default;
    // Destroys the window if it still exists.
    virtual ~CWnd();
    CWnd(const CWnd &) = delete;
    CWnd &operator=(const CWnd &) = delete;

    // The object bound to `window`, or null.
    static CWnd *FromHandle(HWND window);

    // Binds the object to an existing window: PreSubclassWindow, then the
    // window's procedure is replaced. False if the object is already bound.
    bool SubclassWindow(HWND window);
    // Destroys the window; the object unbinds when the window is gone.
    void DestroyWindow();

    HWND GetSafeHwnd() const { return window_; }

    // Sees each message of the modal loop first, from the target window up
    // through its parents; true means it was handled and goes no further.
    virtual BOOL PreTranslateMessage(MSG *message);

    // Convenience calls on the bound window.
    void Invalidate(BOOL erase = TRUE) const;
    void InvalidateRect(const RECT *area, BOOL erase = TRUE) const;
    RECT GetClientRect() const;
    DWORD GetStyle() const;
    // Removes the `remove` bits and adds the `add` bits of the window style.
    void ModifyStyle(DWORD remove, DWORD add) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    HWND GetParent() const;

protected:
    // Every message of the window; the default routes WM_COMMAND to OnCommand,
    // reflects WM_DRAWITEM to the bound child's DrawItem, gives the rest to
    // OnMessage and then to DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The window's original procedure.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A command from a control, a menu or an accelerator; true when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // Runs just before the object is bound to its window.
    virtual void PreSubclassWindow();
    // Draws an owner-drawn control; reached through the parent's WM_DRAWITEM.
    virtual void DrawItem(DRAWITEMSTRUCT *item);
    // The window's message handlers (a switch of one-line cases in derived
    // classes); true when `message` was handled, its answer in `result`.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result);
    // The original procedure for the message being handled now.
    LRESULT Default();

private:
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Unbind();

    HWND window_ = nullptr;
    WNDPROC originalProc_ = nullptr;
    MSG current_{}; // the message WindowProc is handling, for Default
};
