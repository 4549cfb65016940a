#include "bramblo_dlg.h"

#include "app_settings.h"
#include "main_window_paint.h"
#include "resource.h"
#include "wide_text_win.h"

#include <shellapi.h>
#include <windowsx.h>

namespace {

// The keys that move the focus between the buttons, after which it is shown.
bool IsFocusKey(WPARAM key) { return key == VK_TAB || (key >= VK_LEFT && key <= VK_DOWN); }

} // namespace

CBrambloDlg::CBrambloDlg(const HidDeviceApi &api, const std::u16string &exeFolder)
    : CDialog(IDD_MAIN_DIALOG, nullptr), exeFolder_(exeFolder),
      status_(texts_, [this](const WindowRect &area) { InvalidateArea(area); }),
      core_(api, *this, status_, waiter_, debug_)
{
    appIcon.Load(IDR_APP_ICON);
}

CBrambloDlg::~CBrambloDlg() = default; // the engine joins its worker first

// ---- initialisation

BOOL CBrambloDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    {
        std::lock_guard<std::mutex> lock(windowMutex_);
        liveWindow_ = GetSafeHwnd();
    }
    LoadTextsAndSkin();
    // The template has no caption bar; the title names the taskbar button.
    SetWindowTextW(GetSafeHwnd(), ToWide(texts_.Get(KEY_TITLE)).c_str());
    SetTimer(GetSafeHwnd(), TIMER_REFRESH, 100, nullptr);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon.GetSafeHandle()));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(appIcon.GetSafeHandle()));
    status_.ShowReady();
    progressPercent = 0;
    ApplySkin();
    if (core_.Open() == 0)
        PostQuitMessage(0); // the warning has been shown; the modal loop ends on it
    firmwarePath_ = exeFolder_ + FIRMWARE_FILE_NAME;
    return TRUE;
}

// ---- messages

LRESULT CBrambloDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == MSG_DEVICE_MONITOR)
        return core_.OnDeviceMonitor(wParam, reinterpret_cast<const _DEVICE_STATE *>(lParam));
    return CDialog::WindowProc(message, wParam, lParam);
}

bool CBrambloDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    result = 0;
    switch (message) {
    case WM_PAINT: OnPaint(); return true;
    case WM_QUERYDRAGICON: result = OnQueryDragIcon(); return true;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wParam), {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return true;
    case WM_TIMER: OnTimer(wParam); return true;
    case WM_ERASEBKGND: result = OnEraseBkgnd(); return true;
    case MSG_ARM_TIMER: ArmTimer(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)); return true;
    case WM_QUERYENDSESSION: result = OnQueryEndSession(); return true;
    case WM_ENDSESSION: OnEndSession(wParam != FALSE); return true;
    case WM_DESTROY: OnDestroy(); return false;
    default: return false;
    }
}

BOOL CBrambloDlg::PreTranslateMessage(MSG *message)
{
    if (message->message == WM_KEYDOWN && IsFocusKey(message->wParam)) {
        for (CBitmapBtn *button : {&updateButton, &cancelButton, &offsiteButton})
            button->ShowFocusMark();
    }
    const int progressState = core_.State().progressState;
    if (message->message == MSG_PROGRESS &&
        (progressState == PROGRESS_SENDING || progressState == PROGRESS_CONFIRMED)) {
        const auto packetIndex = static_cast<uint32_t>(message->wParam);
        const int percent = progressState == PROGRESS_CONFIRMED ? 100 : static_cast<int>(packetIndex / 100 * 3);
        // The bar moves every hundredth packet; repainting it for the others
        // would only cost the window thread time during the transfer.
        if (percent != progressPercent) {
            progressPercent = percent;
            InvalidateArea(PROGRESS_BAR_AREA);
        }
    }
    return CDialog::PreTranslateMessage(message);
}

BOOL CBrambloDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Every command a button sends counts alike (click, right press, toggle);
    // the buttons all have control ID 0, so only the sender's handle tells.
    if (const auto sender = reinterpret_cast<HWND>(lParam)) {
        if (sender == cancelButton.GetSafeHwnd())
            CloseUnlessBusy(IDCANCEL);
        else if (sender == offsiteButton.GetSafeHwnd())
            ShellExecuteW(nullptr, nullptr, MAKER_WEB_SITE, nullptr, nullptr, SW_SHOW);
        else if (sender == updateButton.GetSafeHwnd() && core_.State().updateEnabled == 1)
            core_.StartUpdate(ReadFirmwareFile(firmwarePath_));
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CBrambloDlg::OnOK() { CloseUnlessBusy(IDOK); }
void CBrambloDlg::OnCancel() { CloseUnlessBusy(IDCANCEL); }

void CBrambloDlg::CloseUnlessBusy(int result)
{
    if (!core_.IsUpdateBusy()) {
        EndDialog(result);
        return;
    }
    // Ending now would leave the device half written, or in update mode
    // waiting for a transfer that never comes.
    status_.ShowBusy();
}

void CBrambloDlg::OnPaint()
{
    HWND window = GetSafeHwnd();
    if (IsIconic(window)) {
        CPaintDC dc(window);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const RECT client = GetClientRect();
        const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(dc.GetSafeHdc(), x, y, appIcon.GetSafeHandle());
        return;
    }
    CPaintDC dc(window);
    const RECT client = GetClientRect();
    const MainWindowPicture picture{normalBitmap,
                                    barBitmap,
                                    ToWide(status_.Text()),
                                    ToWide(core_.State().VersionShown()),
                                    progressPercent,
                                    ToWide(texts_.Get(KEY_FIRMWARE_LABEL)),
                                    ToWide(texts_.Get(KEY_VERSION_CAPTION)),
                                    language_};
    DrawMainWindow(dc.GetSafeHdc(), client.right - client.left, client.bottom - client.top, picture);
}

LRESULT CBrambloDlg::OnQueryDragIcon() { return reinterpret_cast<LRESULT>(appIcon.GetSafeHandle()); }

BOOL CBrambloDlg::OnEraseBkgnd() { return FALSE; } // OnPaint covers the whole client area

void CBrambloDlg::OnLButtonDown(UINT, POINT point)
{
    // The window has no caption: a press on its background drags it as if
    // the caption had been grabbed. WM_NCLBUTTONDOWN takes screen coordinates.
    POINT screen = point;
    ClientToScreen(GetSafeHwnd(), &screen);
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    Default();
}

void CBrambloDlg::OnTimer(UINT_PTR timerId)
{
    if (timerId == TIMER_REFRESH) {
        // Cleared before the repaint, so a version stored meanwhile is not missed.
        if (status_.TakeVersionChanged())
            Invalidate(TRUE);
    } else {
        core_.OnTimer(static_cast<uint32_t>(timerId));
    }
    SyncShutdownBlock();
    Default();
}

LRESULT CBrambloDlg::OnQueryEndSession()
{
    SyncShutdownBlock();
    return core_.IsUpdateBusy() ? FALSE : TRUE;
}

void CBrambloDlg::OnEndSession(bool ending)
{
    if (!ending)
        return;
    // The session ends anyway: the worker stops before its next packet and
    // the device waits in update mode for the next run. The worker is joined
    // once the window is gone, as at any end: it may need this thread's
    // messages until then.
    core_.RequestStop();
    EndDialog(IDCANCEL);
}

void CBrambloDlg::SyncShutdownBlock()
{
    const bool busy = core_.IsUpdateBusy();
    if (busy == shutdownBlocked_)
        return;
    shutdownBlocked_ = busy;
    HWND window = GetSafeHwnd();
    if (busy)
        ShutdownBlockReasonCreate(window, ToWide(status_.Text()).c_str());
    else
        ShutdownBlockReasonDestroy(window);
}

void CBrambloDlg::OnDestroy()
{
    std::lock_guard<std::mutex> lock(windowMutex_);
    liveWindow_ = nullptr;
}

// ---- the window as the core sees it

uintptr_t CBrambloDlg::Handle() const { return reinterpret_cast<uintptr_t>(GetSafeHwnd()); }

void CBrambloDlg::PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard<std::mutex> lock(windowMutex_);
    if (liveWindow_)
        ::PostMessageW(liveWindow_, message, wParam, lParam);
}

void CBrambloDlg::InvalidateArea(const WindowRect &area)
{
    const RECT rect = ToRect(area);
    std::lock_guard<std::mutex> lock(windowMutex_);
    if (liveWindow_)
        ::InvalidateRect(liveWindow_, &rect, TRUE);
}

void CBrambloDlg::ArmTimer(uint32_t timerId, uint32_t milliseconds)
{
    SetTimer(GetSafeHwnd(), timerId, milliseconds, nullptr);
}

void CBrambloDlg::StopTimer(uint32_t timerId) { KillTimer(GetSafeHwnd(), timerId); }

void CBrambloDlg::RequestTimer(uint32_t timerId, uint32_t milliseconds)
{
    PostToWindow(MSG_ARM_TIMER, timerId, static_cast<intptr_t>(milliseconds));
}

void CBrambloDlg::ShowWrongDeviceWarning()
{
    HWND owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(windowMutex_);
        owner = liveWindow_;
    }
    // No lock across the box: the window thread goes on handling messages.
    MessageBoxW(owner, ToWide(texts_.Get(KEY_WRONG_DEVICE)).c_str(), ToWide(texts_.Get(KEY_TITLE)).c_str(),
                MB_ICONWARNING | MB_OK);
}
