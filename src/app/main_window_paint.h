// The picture of the main window: background, status line, firmware label,
// the device's version and the progress bar, drawn off-screen and copied to
// the window in one step so that the moving bar does not flicker.
#pragma once

#include "gdi_objects.h"
#include "language.h"
#include "window_layout.h"

#include <string>
#include <string_view>

constexpr RECT ToRect(const WindowRect &area) { return {area.left, area.top, area.right, area.bottom}; }

constexpr COLORREF TEXT_ORANGE = RGB(237, 109, 0);
constexpr COLORREF TEXT_WHITE = RGB(255, 255, 255);
// Background painted when the skin has no NORMAL picture.
constexpr COLORREF PLAIN_BACKGROUND = RGB(36, 38, 44);

// What one paint shows; the bitmaps are borrowed. Without a label and a
// caption of its own the picture shows the built-in English ones; the
// language (one of SHIPPED_LANGUAGES) picks the fonts that have its letters.
struct MainWindowPicture {
    const CBitmap &background;
    const CBitmap &bar;
    std::wstring statusLine;
    std::wstring firmwareVersion;
    int progressPercent;
    std::wstring firmwareLabel = L"FW_V10";
    std::wstring versionCaption = L"Q7N0 Current FW: V";
    std::u16string language = std::u16string(DEFAULT_LANGUAGE);
};

// The fonts of the status line and of the label, caption and version for
// the texts of language (one of SHIPPED_LANGUAGES; another draws as English).
bool CreateStatusFont(CFont &font, std::u16string_view language);
bool CreateLabelFont(CFont &font, std::u16string_view language);

// Draws text from area's top-left corner on one line; what does not fit
// the area is cut and ends in an ellipsis.
void DrawTextInArea(HDC dc, const WindowRect &area, const std::wstring &text);

// Width in pixels of the bar for `percent` (no upper limit: 102 gives 396).
int ProgressBarWidth(int percent);

// Draws the picture, width × height, into `target` at (0, 0) with one copy;
// every font, canvas and context it makes is released before it returns.
void DrawMainWindow(HDC target, int width, int height, const MainWindowPicture &picture);
