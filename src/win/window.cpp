/*
 * Ties a C++ object to a window by storing its pointer in a window property and replacing the
 * window procedure. Each incoming message enters StaticWindowProc, which finds the object through
 * the property, records the message in current_ and calls the virtual WindowProc. What the
 * handlers there decline ends in DefWindowProc, which calls the saved procedure. WM_NCDESTROY
 * takes a separate path that ends the binding.
 */
#include "window.h"

#include "boundary_guard_win.h"

namespace {

// The window property that holds the bound object.
constexpr wchar_t BOUND_OBJECT_PROPERTY[] = L"Q7N0.CWnd";

} // namespace

// Derived parts are already gone here, so messages sent during this destruction reach only CWnd's
// own virtuals. A derived class that must handle them has to call DestroyWindow in its own
// destructor.
CWnd::~CWnd() { DestroyWindow(); }

CWnd *CWnd::FromHandle(HWND window)
{
    return window ? static_cast<CWnd *>(GetPropW(window, BOUND_OBJECT_PROPERTY)) : nullptr;
}

bool CWnd::SubclassWindow(HWND window)
{
    // One object per window and one window per object: the property holds a single pointer, and
    // window_ a single handle.
    if (window_ || !window || FromHandle(window))
        return false;
    window_ = window;
    // The property must be in place before the procedure is swapped; without it StaticWindowProc
    // finds no object and bypasses the original procedure.
    SetPropW(window_, BOUND_OBJECT_PROPERTY, this);
    // window_ is already set, so an override can use the window, but its messages still go to the
    // old procedure.
    PreSubclassWindow();
    originalProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StaticWindowProc)));
    return true;
}

void CWnd::DestroyWindow()
{
    if (window_)
        ::DestroyWindow(window_); // WM_NCDESTROY unbinds
    Unbind();                     // in case the window belonged to another thread and did not go
}

void CWnd::Unbind()
{
    if (!window_)
        return;
    // The window is touched only while its handle is valid; the fields are cleared either way, so
    // a second call returns at once.
    if (IsWindow(window_)) {
        RemovePropW(window_, BOUND_OBJECT_PROPERTY);
        if (originalProc_)
            SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalProc_));
    }
    window_ = nullptr;
    originalProc_ = nullptr;
}

LRESULT CALLBACK CWnd::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd *self = FromHandle(window);
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);
    // Handlers can send messages to their own window and re-enter here. Saving the outer message
    // lets Default still forward the right one after the nested call returns.
    const MSG outer = self->current_;
    self->current_ = MSG{window, message, wParam, lParam, 0, {}};
    LRESULT result = 0;
    if (message == WM_NCDESTROY) {
        // The last message: let the original procedure see it, then let go.
        WNDPROC original = self->originalProc_;
        // Unbind clears originalProc_, hence the local copy above. This message never reaches
        // WindowProc or OnMessage.
        self->Unbind();
        return CallWindowProcW(original, window, message, wParam, lParam);
    }
    result = GuardWin32Boundary("CWnd window procedure", LRESULT{0},
                                [&] { return self->WindowProc(message, wParam, lParam); });
    // This writes to the object after its handler has returned, so a handler must not delete the
    // object.
    self->current_ = outer;
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && OnCommand(wParam, lParam))
        return 0;
    if (message == WM_DRAWITEM) {
        auto *item = reinterpret_cast<DRAWITEMSTRUCT *>(lParam);
        // Windows sends WM_DRAWITEM to the control's parent; if the control has no bound object,
        // the message goes on to OnMessage.
        if (CWnd *control = item ? FromHandle(item->hwndItem) : nullptr) {
            control->DrawItem(item);
            return TRUE;
        }
    }
    LRESULT result = 0;
    if (OnMessage(message, wParam, lParam, result))
        return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // CallWindowProcW is required because the saved value may be a special handle for ANSI/Unicode
    // translation, not a plain function address.
    if (originalProc_)
        return CallWindowProcW(originalProc_, window_, message, wParam, lParam);
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

// Forwards the message as it was received, whatever the handler did to its own parameter copies.
LRESULT CWnd::Default() { return DefWindowProc(current_.message, current_.wParam, current_.lParam); }

BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }
BOOL CWnd::PreTranslateMessage(MSG *) { return FALSE; }
void CWnd::PreSubclassWindow() {}
void CWnd::DrawItem(DRAWITEMSTRUCT *) {}
bool CWnd::OnMessage(UINT, WPARAM, LPARAM, LRESULT &) { return false; }

void CWnd::Invalidate(BOOL erase) const { ::InvalidateRect(window_, nullptr, erase); }
void CWnd::InvalidateRect(const RECT *area, BOOL erase) const { ::InvalidateRect(window_, area, erase); }

RECT CWnd::GetClientRect() const
{
    // Zeroed first, so a failed call gives an empty rectangle.
    RECT client{};
    ::GetClientRect(window_, &client);
    return client;
}

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)); }

void CWnd::ModifyStyle(DWORD remove, DWORD add) const
{
    // Removal comes first, so a bit in both masks ends up set: style 5 with remove 4 and add 6
    // gives 7.
    const DWORD style = (GetStyle() & ~remove) | add;
    SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(style));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(window_, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(window_, message, wParam, lParam);
}

HWND CWnd::GetParent() const { return ::GetParent(window_); }
