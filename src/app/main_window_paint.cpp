#include "main_window_paint.h"

#include "language_fonts_win.h"
#include "scoped_handles_win.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <iterator>
#include <vector>

int ProgressBarWidth(int percent)
{
    // Wide enough that no percentage a message can carry overflows.
    const long long width = static_cast<long long>(percent) * PROGRESS_BAR_FULL_WIDTH / 100;
    return static_cast<int>(std::clamp<long long>(width, INT_MIN, INT_MAX));
}

namespace {

int CALLBACK NoteFace(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found)
{
    *reinterpret_cast<bool *>(found) = true;
    return 0; // one is enough
}

bool IsFaceInstalled(const wchar_t *face, BYTE charset)
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    LOGFONTW wanted{};
    wanted.lfCharSet = charset;
    wcsncpy_s(wanted.lfFaceName, face, _TRUNCATE);
    bool found = false;
    EnumFontFamiliesExW(dc.GetSafeHdc(), &wanted, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The faces of WIDE_SCRIPT_FONTS, best first: first the face Windows has for
// that interface language; then the one Linux distributions install for
// Chinese and Japanese, which Wine offers: its hand-drawn bitmap glyphs read
// far better at this size than its outlines, which the font itself asks to
// draw without smoothing up to 16 pixels. With neither installed the first
// face is asked for with the character set, and GDI's mapper, which weighs
// the character set above a face that lacks it, picks one that has the letters.
std::wstring ChooseFace(const WideScriptFonts &fonts)
{
    for (const wchar_t *face : fonts.faces) {
        if (face && IsFaceInstalled(face, fonts.charset))
            return face;
    }
    return fonts.faces[0];
}

// The faces are looked up once: the window paints often during an update.
const std::wstring &WideScriptFace(std::size_t index)
{
    static const std::vector<std::wstring> chosen = [] {
        std::vector<std::wstring> faces;
        for (const WideScriptFonts &fonts : WIDE_SCRIPT_FONTS)
            faces.push_back(ChooseFace(fonts));
        return faces;
    }();
    return chosen[index];
}

bool CreateWindowFont(CFont &font, int height, std::u16string_view language, const wchar_t *latinFace)
{
    BYTE charset = DEFAULT_CHARSET;
    const wchar_t *face = latinFace;
    for (std::size_t index = 0; index < std::size(WIDE_SCRIPT_FONTS); ++index) {
        if (WIDE_SCRIPT_FONTS[index].language == language) {
            charset = WIDE_SCRIPT_FONTS[index].charset;
            face = WideScriptFace(index).c_str();
        }
    }
    return font.CreateFont(height, charset, OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH,
                           face);
}

} // namespace

bool CreateStatusFont(CFont &font, std::u16string_view language)
{
    return CreateWindowFont(font, 15, language, L"Arial");
}

// Where this face is not installed the system substitutes a similar one.
bool CreateLabelFont(CFont &font, std::u16string_view language)
{
    return CreateWindowFont(font, 16, language, L"MicrogrammaDMedExt");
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
