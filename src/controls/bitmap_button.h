// The owner-drawn button of the main window: no caption and no frame, one of
// four pictures cut from the skin (normal, hover, pressed, disabled), its own
// hover tracking through the mouse capture, its own tooltip, and a toggle mode.
// Keys reach it only once EnableKeyboard has been called.
#pragma once

#include "button.h"
#include "gdi_objects.h"
#include "tooltip.h"

#include <string>

class CBitmapBtn : public CButton {
public:
    // wParam of the toggle-mode notification: control ID 23, code 0. The
    // main window tells its buttons apart by their handles, not by this.
    static constexpr WPARAM TOGGLE_COMMAND = 23;
    // High word of the right-press notification's wParam.
    static constexpr WORD RIGHT_PRESS_CODE = 0xFF;

    CBitmapBtn() = default;
    ~CBitmapBtn() override;

    // Cuts the four state pictures from their sources at `area`.
    void SetStatePictures(const CBitmap &normalSource, const CBitmap &hoverSource, const CBitmap &pressedSource,
                          const CBitmap &disabledSource, const RECT &area);
    void SetToolTipText(const std::wstring &text);
    // Makes the button a tab stop that Space and Enter press (with BN_CLICKED,
    // also in toggle mode), with a dotted focus mark while it has the focus
    // once ShowFocusMark has been called.
    void EnableKeyboard();
    // From now on the focus mark shows: the keyboard has moved the focus.
    void ShowFocusMark();
    // The picture DrawItem shows for the owner-draw item state `itemState`.
    const CBitmap &PictureForState(UINT itemState) const;

    BOOL PreTranslateMessage(MSG *message) override;

    int toggleMode = 0; // nonzero: each left-button release flips toggledOn

    bool IsHovering() const { return hovering == 1; }
    bool IsToggledOn() const { return toggledOn != 0; }

protected:
    void PreSubclassWindow() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawItem(DRAWITEMSTRUCT *item) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result) override;

private:
    void OnMouseMove(UINT flags, POINT point);
    void OnCaptureChanged();
    void OnKillFocus();
    void OnLButtonDown();
    void OnLButtonUp();
    void OnRButtonDown();
    bool OnKey(UINT message, WPARAM key);
    LRESULT OnGetDlgCode(const MSG *message);
    void DrawFocusMark(HDC dc, UINT itemState, const RECT &client);
    // The owner window, or the parent when there is none.
    HWND OwnerWindow() const;
    void EnsureToolTip();

    CToolTipCtrl toolTip;
    int toggledOn = 0;
    int hovering = 0;
    bool keyboard_ = false;
    bool focusMarkShown_ = false;
    CBitmap normalPicture;
    CBitmap hoverPicture;
    CBitmap pressedPicture;
    CBitmap disabledPicture;
};
