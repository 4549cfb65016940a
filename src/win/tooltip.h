// The common controls' tooltip window, owned: destroyed with its object.
#pragma once

#include <windows.h>

class CToolTipCtrl {
public:
    CToolTipCtrl() = default;
    ~CToolTipCtrl();
    CToolTipCtrl(const CToolTipCtrl &) = delete;
    CToolTipCtrl &operator=(const CToolTipCtrl &) = delete;

    // Creates the tooltip window owned by `parent`, with `style` added to the
    // popup style; without TTS_ALWAYSTIP in `style` it shows only while the
    // owner's window is active.
    bool Create(HWND parent, DWORD style);
    void Destroy();
    HWND GetSafeHwnd() const { return window_; }

    void Activate(bool active) const;
    int GetToolCount() const;
    // A tool for `area` of `window`, with `text` and `toolId`.
    bool AddTool(HWND window, const wchar_t *text, const RECT &area, UINT_PTR toolId) const;
    void UpdateTipText(const wchar_t *text, HWND window, UINT_PTR toolId) const;
    // Hands a mouse message to the tooltip so it can tell when to show.
    void RelayEvent(const MSG *message) const;

private:
    HWND window_ = nullptr;
};
