#include "main_window_paint.h"

#include "scoped_handles_win.h"

#include <algorithm>
#include <climits>

int ProgressBarWidth(int percent)
{
    // Wide enough that no percentage a message can carry overflows.
    const long long width = static_cast<long long>(percent) * PROGRESS_BAR_FULL_WIDTH / 100;
    return static_cast<int>(std::clamp<long long>(width, INT_MIN, INT_MAX));
}

namespace {

// The faces and character set one language's texts are drawn with.
struct LanguageFonts {
    BYTE charset;
    const wchar_t *statusFace;
    const wchar_t *labelFace;
};

// Arial and the label's face have no Japanese or Chinese letters. For those
// the fonts ask for the language's character set and the face Windows has
// for its interface: where that face is missing, GDI's mapper picks one of
// the character set before it honours a face that lacks it (under Wine
// WenQuanYi Zen Hei), so the text never draws as empty boxes.
LanguageFonts FontsOf(std::u16string_view language)
{
    if (language == u"ja")
        return {SHIFTJIS_CHARSET, L"Meiryo UI", L"Meiryo UI"};
    if (language == u"zh-Hans")
        return {GB2312_CHARSET, L"Microsoft YaHei UI", L"Microsoft YaHei UI"};
    // Where the label's face is not installed the system substitutes a similar one.
    return {DEFAULT_CHARSET, L"Arial", L"MicrogrammaDMedExt"};
}

bool CreateWindowFont(CFont &font, int height, BYTE charset, const wchar_t *face)
{
    return font.CreateFont(height, charset, OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH,
                           face);
}

} // namespace

bool CreateStatusFont(CFont &font, std::u16string_view language)
{
    const LanguageFonts fonts = FontsOf(language);
    return CreateWindowFont(font, 15, fonts.charset, fonts.statusFace);
}

bool CreateLabelFont(CFont &font, std::u16string_view language)
{
    const LanguageFonts fonts = FontsOf(language);
    return CreateWindowFont(font, 16, fonts.charset, fonts.labelFace);
}

void DrawTextInArea(HDC dc, const WindowRect &area, const std::wstring &text)
{
    if (text.empty())
        return;
    // A text that fits is drawn exactly as TextOutW at the area's corner draws it.
    RECT bounds = ToRect(area);
    DrawTextW(dc, text.c_str(), static_cast<int>(std::min<size_t>(text.size(), INT_MAX)), &bounds,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

namespace {

void DrawBackground(CDC &canvas, HDC reference, int width, int height, const CBitmap &background)
{
    if (background.IsEmpty()) {
        // No NORMAL picture: a plain background that the texts still read on.
        const RECT all{0, 0, width, height};
        const UniqueGdiObject<HBRUSH> brush(CreateSolidBrush(PLAIN_BACKGROUND));
        FillRect(canvas.GetSafeHdc(), &all, brush.get());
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

    CreateStatusFont(statusFont, picture.language);
    canvas.SelectObject(statusFont);
    canvas.SelectObject(canvasBitmap);
    DrawBackground(canvas, target, width, height, picture.background);

    HDC dc = canvas.GetSafeHdc();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, TEXT_ORANGE);
    DrawTextInArea(dc, STATUS_TEXT_AREA, picture.statusLine);

    CreateLabelFont(labelFont, picture.language);
    canvas.SelectObject(labelFont);
    DrawTextInArea(dc, FIRMWARE_LABEL_AREA, picture.firmwareLabel);
    SetTextColor(dc, TEXT_WHITE);
    DrawTextInArea(dc, VERSION_CAPTION_AREA, picture.versionCaption);
    DrawTextInArea(dc, VERSION_AREA, picture.firmwareVersion);

    BitBlt(dc, PROGRESS_BAR_AT.x, PROGRESS_BAR_AT.y, ProgressBarWidth(picture.progressPercent), PROGRESS_BAR_HEIGHT,
           barDc.GetSafeHdc(), 0, 0, SRCCOPY);
    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
}
