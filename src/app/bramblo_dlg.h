// The main window: one captionless skinned dialog that shows the device's
// firmware version, a status line and a progress bar, with the Update, Cancel
// and web-site buttons. It hosts the update engine: the library's
// notifications and the update's timers arrive here, and the engine's events
// become the status line (WindowStatus).
#pragma once

#include "bitmap_button.h"
#include "debug_output_win.h"
#include "dialog.h"
#include "gdi_objects.h"
#include "main_window.h"
#include "precise_waiter_win.h"
#include "skin_documents.h"
#include "texts.h"
#include "update_engine.h"
#include "window_status.h"

#include <mutex>
#include <string>

// Posted by the window to itself to arm a timer for another thread:
// wParam the timer id, lParam the period in milliseconds.
constexpr UINT MSG_ARM_TIMER = WM_APP + 0x21;

class CBrambloDlg : public CDialog, public MainWindow {
public:
    // Template 102, no parent. `exeFolder` ends in a backslash.
    CBrambloDlg(const HidDeviceApi &api, const std::u16string &exeFolder);
    // Joins the update worker before anything it uses goes away.
    ~CBrambloDlg() override;

    BOOL PreTranslateMessage(MSG *message) override;

    // MainWindow
    uintptr_t Handle() const override;
    void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void ArmTimer(uint32_t timerId, uint32_t milliseconds) override;
    void StopTimer(uint32_t timerId) override;
    void RequestTimer(uint32_t timerId, uint32_t milliseconds) override;
    void ShowWrongDeviceWarning() override;

    // Invalidate a rectangle with erase. Any thread.
    void InvalidateArea(const WindowRect &area);

    // For painting and its tests: the engine's values, the texts, the
    // status line and the progress.
    const ProgramState &State() const { return core_.State(); }
    ProgramState &StateForTesting() { return core_.StateForTesting(); }
    WindowStatus &Status() { return status_; }
    const Texts &WindowTexts() const { return texts_; }
    std::u16string StatusLine() const { return status_.Text(); }
    int ProgressPercent() const { return progressPercent; }
    // For the end of the program, before the library goes: stops the update
    // (after a quit request it may be in the middle of a transfer, and it
    // must not start again), waits for its worker, which may still re-open
    // the link, then closes the link so that the library's threads stop.
    void CloseDeviceLink() { core_.Close(); }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result) override;
    // Escape, Alt+F4, the taskbar and Enter while no button has the focus
    // (on a button Enter presses it) end the dialog, unless an update is
    // sending or confirming.
    void OnOK() override;
    void OnCancel() override;

private:
    void OnPaint();
    LRESULT OnQueryDragIcon();
    void OnLButtonDown(UINT flags, POINT point);
    void OnTimer(UINT_PTR timerId);
    BOOL OnEraseBkgnd();
    void OnDestroy();
    // A logoff or shutdown is refused while an update sends or confirms.
    LRESULT OnQueryEndSession();
    void OnEndSession(bool ending);
    // Registers the reason that blocks a shutdown while the update is busy,
    // and removes it once the update has ended.
    void SyncShutdownBlock();

    void LoadTextsAndSkin();
    void ApplySkin();
    void ConfigureButton(CBitmapBtn &button, const char16_t *item, std::u16string_view nameKey,
                         std::u16string_view tipKey, HWND parent);
    // Loads the skin picture item in the user's language, else the default one.
    void LoadLocalizedPicture(const char16_t *item, CBitmap &target, SIZE *size);
    std::wstring SkinPicturePath(const std::u16string &fileName) const;
    // Ends the dialog with `result`, or shows why it cannot end now.
    void CloseUnlessBusy(int result);

    CBitmap normalBitmap; // NORMAL: background and the buttons' normal looks
    CBitmap overBitmap;   // OVER: the buttons' hover looks
    CBitmap downBitmap;   // DOWN: the buttons' pressed looks
    CBitmap barBitmap;    // BAR: the progress bar
    CBitmapBtn updateButton;
    CBitmapBtn cancelButton;
    CBitmapBtn offsiteButton;
    int progressPercent = 0;
    bool shutdownBlocked_ = false;
    CIcon appIcon;

    SkinDocuments skin_;
    std::u16string language_; // one of SHIPPED_LANGUAGES
    std::u16string exeFolder_; // ends in a backslash
    std::u16string firmwarePath_;
    Texts texts_; // set once while the skin loads, read-only afterwards
    WindowStatus status_;
    PreciseWaiter waiter_;
    DebuggerOutput debug_;
    // The window as other threads may reach it: null before initialisation
    // and once it is being destroyed.
    mutable std::mutex windowMutex_;
    HWND liveWindow_ = nullptr;
    // Last: its worker is joined first, while everything it uses exists.
    UpdateEngine core_;
};
