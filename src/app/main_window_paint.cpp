#include "main_window_paint.h"

#include <algorithm>
#include <climits>

int ProgressBarWidth(int percent)
{
    // Wide enough that no percentage a message can carry overflows.
    const long long width = static_cast<long long>(percent) * PROGRESS_BAR_FULL_WIDTH / 100;
    return static_cast<int>(std::clamp<long long>(width, INT_MIN, INT_MAX));
}

namespace {

bool CreateStatusFont(CFont &font)
{
    return font.CreateFont(15, DEFAULT_CHARSET, OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           VARIABLE_PITCH, L"Arial");
}

// Where this face is not installed the system substitutes a similar one.
bool CreateLabelFont(CFont &font)
{
    return font.CreateFont(16, DEFAULT_CHARSET, OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           VARIABLE_PITCH, L"MicrogrammaDMedExt");
}

void DrawText(HDC dc, WindowPoint at, const std::wstring &text)
{
    if (!text.empty())
        TextOutW(dc, at.x, at.y, text.c_str(), static_cast<int>(text.size()));
}

void DrawBackground(CDC &canvas, HDC reference, int width, int height, const CBitmap &background)
{
    if (background.IsEmpty()) {
        // No NORMAL picture: a plain background that the texts still read on.
        const RECT all{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(PLAIN_BACKGROUND);
        FillRect(canvas.GetSafeHdc(), &all, brush);
        DeleteObject(brush);
        return;
    }
    CDC backgroundDc;
    backgroundDc.CreateCompatibleDC(reference);
    backgroundDc.SelectObject(background);
    BitBlt(canvas.GetSafeHdc(), 0, 0, width, height, backgroundDc.GetSafeHdc(), 0, 0, SRCCOPY);
}

} // namespace

void DrawMainWindow(HDC target, int width, int height, const MainWindowPicture &picture)
{
    // The objects come first so that they outlive the contexts, which give
    // back their original objects when they go: nothing is deleted while selected.
    CBitmap canvasBitmap;
    CFont statusFont;
    CFont labelFont;
    canvasBitmap.CreateCompatibleBitmap(target, width, height);
    CDC canvas;
    canvas.CreateCompatibleDC(target);
    CDC barDc;
    barDc.CreateCompatibleDC(target);
    barDc.SelectObject(picture.bar);

    CreateStatusFont(statusFont);
    canvas.SelectObject(statusFont);
    canvas.SelectObject(canvasBitmap);
    DrawBackground(canvas, target, width, height, picture.background);

    HDC dc = canvas.GetSafeHdc();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, TEXT_ORANGE);
    DrawText(dc, STATUS_LINE_AT, picture.statusLine);

    CreateLabelFont(labelFont);
    canvas.SelectObject(labelFont);
    DrawText(dc, FIRMWARE_LABEL_AT, FIRMWARE_LABEL);
    SetTextColor(dc, TEXT_WHITE);
    DrawText(dc, VERSION_CAPTION_AT, VERSION_CAPTION);
    DrawText(dc, VERSION_AT, picture.firmwareVersion);

    BitBlt(dc, PROGRESS_BAR_AT.x, PROGRESS_BAR_AT.y, ProgressBarWidth(picture.progressPercent), PROGRESS_BAR_HEIGHT,
           barDc.GetSafeHdc(), 0, 0, SRCCOPY);
    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
}
