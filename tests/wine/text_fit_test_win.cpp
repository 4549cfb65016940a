// Every text of every shipped language fits its area when measured with the
// window's own fonts of that language, whose glyphs it all has (a letter the
// font lacks would draw and measure as an empty box), and a text far too long for its area (as a damaged or
// hostile Strings.xml may hold) is cut there, never drawn over another piece.
#include "language.h"
#include "main_window_paint.h"
#include "skin_documents.h"
#include "skin_texts.h"
#include "test_bitmaps.h"
#include "wide_text_win.h"
#include "wine_check.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 435;
constexpr int HEIGHT = 168;

std::string Ascii(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Which font draws a text and where it may reach; the tooltips and the
// names have no area (the names are never drawn, the words are in the pictures).
struct TextArea {
    std::u16string_view key;
    bool statusFont;
    WindowRect area;
};

const TextArea kAreas[] = {
    {KEY_STATUS_READY, true, STATUS_TEXT_AREA},
    {KEY_STATUS_UPDATING, true, STATUS_TEXT_AREA},
    {KEY_STATUS_FINISHED, true, STATUS_TEXT_AREA},
    {KEY_STATUS_FAILED, true, STATUS_TEXT_AREA},
    {KEY_STATUS_BUSY, true, STATUS_TEXT_AREA},
    {KEY_STATUS_FIRMWARE_NOT_FOUND, true, STATUS_TEXT_AREA},
    {KEY_STATUS_FIRMWARE_DAMAGED, true, STATUS_TEXT_AREA},
    {KEY_STATUS_FIRMWARE_TOO_LARGE, true, STATUS_TEXT_AREA},
    {KEY_STATUS_FIRMWARE_MISSING, true, STATUS_TEXT_AREA},
    {KEY_FIRMWARE_LABEL, false, FIRMWARE_LABEL_AREA},
    {KEY_VERSION_CAPTION, false, VERSION_CAPTION_AREA},
};

SIZE Measure(HDC dc, const std::wstring &text)
{
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

// How many characters of text the font selected into dc has no glyph for.
int MissingGlyphs(HDC dc, const std::wstring &text)
{
    std::vector<WORD> glyphs(text.size());
    if (GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) !=
        text.size())
        return static_cast<int>(text.size());
    return static_cast<int>(std::count(glyphs.begin(), glyphs.end(), WORD{0xFFFF}));
}

bool TestShippedTextsFit(const std::u16string &stage)
{
    SkinDocuments documents;
    LoadSkinDocuments(documents, stage);
    Canvas canvas(WIDTH, HEIGHT);
    for (std::u16string_view language : SHIPPED_LANGUAGES) {
        CFont statusFont;
        CFont labelFont;
        REQUIRE(CreateStatusFont(statusFont, language) && CreateLabelFont(labelFont, language));
        Texts texts;
        LoadTexts(texts, documents.stringsDocument, language);
        for (const TextArea &row : kAreas) {
            const HGDIOBJ old = SelectObject(canvas.Dc(), (row.statusFont ? statusFont : labelFont).GetSafeHandle());
            const std::wstring text = ToWide(texts.Get(row.key));
            const SIZE size = Measure(canvas.Dc(), text);
            const int missing = MissingGlyphs(canvas.Dc(), text);
            wchar_t face[LF_FACESIZE] = {};
            GetTextFaceW(canvas.Dc(), LF_FACESIZE, face);
            SelectObject(canvas.Dc(), old);
            const int width = row.area.right - row.area.left;
            const int height = row.area.bottom - row.area.top;
            std::printf("%-7s %-26s %3ld x %2ld px of %3d x %2d, %d missing glyphs in %ls\n", Ascii(language).c_str(),
                        Ascii(row.key).c_str(), size.cx, size.cy, width, height, missing, face);
            CHECK(size.cx > 0);
            CHECK(size.cx <= width);
            CHECK(size.cy <= height);
            CHECK_EQ(missing, 0);
        }
    }
    return true;
}

// The background and bar are a colour no text has, so any text pixel
// outside its area shows. The text mixes a wide Latin letter and a Chinese
// one, so each language's fonts draw some of it with their own glyphs.
void TestLongTextsAreCut(std::u16string_view language)
{
    CBitmap background;
    CBitmap bar;
    background.Attach(MakeSolidBitmap(WIDTH, HEIGHT, RGB(0, 0, 77)));
    bar.Attach(MakeSolidBitmap(400, PROGRESS_BAR_HEIGHT, RGB(0, 0, 77)));
    std::wstring longText;
    for (int i = 0; i < 3000; ++i)
        longText += L"W\x66F4";
    Canvas canvas(WIDTH, HEIGHT);
    MainWindowPicture picture{background, bar, longText, longText, 0, longText, longText};
    picture.language = std::u16string(language);
    DrawMainWindow(canvas.Dc(), WIDTH, HEIGHT, picture);
    auto outside = [&canvas](COLORREF colour, std::initializer_list<WindowRect> areas) {
        int count = canvas.Count(colour, 0, 0, WIDTH, HEIGHT);
        for (const WindowRect &area : areas)
            count -= canvas.Count(colour, area.left, area.top, area.right, area.bottom);
        return count;
    };
    CHECK(canvas.Count(TEXT_ORANGE, STATUS_TEXT_AREA.left, STATUS_TEXT_AREA.top, STATUS_TEXT_AREA.right,
                       STATUS_TEXT_AREA.bottom) > 100);
    CHECK_EQ(outside(TEXT_ORANGE, {STATUS_TEXT_AREA, FIRMWARE_LABEL_AREA}), 0);
    CHECK_EQ(outside(TEXT_WHITE, {VERSION_CAPTION_AREA, VERSION_AREA}), 0);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::printf("usage: text_fit_test <stage folder>\n");
        return 2;
    }
    const std::wstring stage = std::wstring(argv[1]) + L"\\";
    TestShippedTextsFit(FromWide(stage));
    for (std::u16string_view language : SHIPPED_LANGUAGES)
        TestLongTextsAreCut(language);
    return CheckResult("text_fit_test");
}
