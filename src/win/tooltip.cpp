/*
 * Drives a tooltip window through TTM_ messages sent to the handle that Create stores, so Create
 * must succeed before the other calls have a window to act on. AddTool and UpdateTipText both
 * build their request with ToolInfo, which gives a tool the same identity in each. Tools are
 * registered without subclassing, so the tip appears only if the owner passes its mouse messages
 * to RelayEvent.
 */
#include <windows.h>
#include <commctrl.h>

#include "tooltip.h"

CToolTipCtrl::~CToolTipCtrl() { Destroy(); }

void CToolTipCtrl::Destroy()
{
    // Windows destroys an owned popup together with its owner, so the stored handle may already be
    // dead here.
    if (window_ && IsWindow(window_))
        DestroyWindow(window_);
    // Clearing the handle makes a repeated call harmless; Create and the destructor both rely on
    // that.
    window_ = nullptr;
}

bool CToolTipCtrl::Create(HWND parent, DWORD style)
{
    // A second Create replaces the earlier window, and the tools registered in it go too; they
    // must be added again.
    Destroy();
    window_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    return window_ != nullptr;
}

void CToolTipCtrl::Activate(bool active) const { SendMessageW(window_, TTM_ACTIVATE, active ? TRUE : FALSE, 0); }

int CToolTipCtrl::GetToolCount() const { return static_cast<int>(SendMessageW(window_, TTM_GETTOOLCOUNT, 0, 0)); }

namespace {

TOOLINFOW ToolInfo(HWND window, UINT_PTR toolId)
{
    TOOLINFOW info{};
    // The size without lpReserved, which version 5 tooltips reject.
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    // The pair of hwnd and uId identifies a tool, so an update must pass the same two values as
    // AddTool did.
    info.hwnd = window;
    info.uId = toolId;
    info.hinst = GetModuleHandleW(nullptr);
    return info;
}

} // namespace

bool CToolTipCtrl::AddTool(HWND window, const wchar_t *text, const RECT &area, UINT_PTR toolId) const
{
    TOOLINFOW info = ToolInfo(window, toolId);
    // No subclassing: the button relays its mouse messages itself.
    info.uFlags = 0;
    // The rectangle is in client coordinates of the tool's window, and it does not follow later
    // layout changes.
    info.rect = area;
    info.lpszText = const_cast<wchar_t *>(text);
    return SendMessageW(window_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

void CToolTipCtrl::UpdateTipText(const wchar_t *text, HWND window, UINT_PTR toolId) const
{
    TOOLINFOW info = ToolInfo(window, toolId);
    info.lpszText = const_cast<wchar_t *>(text);
    // This message returns no result, so the caller does not learn whether the tool was found.
    SendMessageW(window_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::RelayEvent(const MSG *message) const
{
    SendMessageW(window_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(message));
}
