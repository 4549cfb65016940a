// The picture of the main window: background, status line, firmware label,
// the device's version and the progress bar, drawn off-screen and copied to
// the window in one step so that the moving bar does not flicker.
#pragma once

#include "gdi_objects.h"
#include "window_layout.h"

#include <string>

constexpr RECT ToRect(const WindowRect &area) { return {area.left, area.top, area.right, area.bottom}; }

constexpr COLORREF TEXT_ORANGE = RGB(237, 109, 0);
constexpr COLORREF TEXT_WHITE = RGB(255, 255, 255);
// Background painted when the skin has no NORMAL picture.
constexpr COLORREF PLAIN_BACKGROUND = RGB(36, 38, 44);

constexpr const wchar_t *FIRMWARE_LABEL = L"FW_V10";
constexpr const wchar_t *VERSION_CAPTION = L"Q7N0 Current FW: V";

// What one paint shows; the bitmaps are borrowed.
struct MainWindowPicture {
    const CBitmap &background;
    const CBitmap &bar;
    std::wstring statusLine;
    std::wstring firmwareVersion;
    int progressPercent;
};

// Width in pixels of the bar for `percent` (no upper limit: 102 gives 396).
int ProgressBarWidth(int percent);

// Draws the picture, width × height, into `target` at (0, 0) with one copy;
// every font, canvas and context it makes is released before it returns.
void DrawMainWindow(HDC target, int width, int height, const MainWindowPicture &picture);
