// The main window's picture, drawn into a memory canvas: the background is
// copied, the bar has the width of its percentage, the texts lie where they
// belong in their colours, and no drawing object outlives a paint.
#include "main_window_paint.h"
#include "test_bitmaps.h"
#include "wine_check.h"

#include <string>

namespace {

// Canvas and skin background share this size, so a canvas pixel can be compared with BackgroundAt
// at the same x and y.
constexpr int WIDTH = 435;
constexpr int HEIGHT = 168;
constexpr COLORREF BAR_GREEN = RGB(0, 200, 0);
constexpr int BAR_ROW = PROGRESS_BAR_AT.y + PROGRESS_BAR_HEIGHT / 2;

// A pattern that never holds the text colours (blue is always 77).
COLORREF BackgroundAt(int x, int y) { return RGB(x % 200, (x + 3 * y) % 200, 77); }

// The bar bitmap is 400 pixels wide, more than the 396 of the widest case tested, so a paint never
// needs bar columns that do not exist.
struct Skin {
    CBitmap background;
    CBitmap bar;
    Skin()
    {
        background.Attach(MakeBitmap(WIDTH, HEIGHT, BackgroundAt));
        bar.Attach(MakeSolidBitmap(400, PROGRESS_BAR_HEIGHT, BAR_GREEN));
    }
};

// The size passed on is fixed, so the canvas must be WIDTH by HEIGHT.
void Draw(Canvas &canvas, const Skin &skin, const std::wstring &status, const std::wstring &version, int percent)
{
    DrawMainWindow(canvas.Dc(), WIDTH, HEIGHT, MainWindowPicture{skin.background, skin.bar, status, version, percent});
}

void TestBackgroundIsCopied(const Skin &skin)
{
    Canvas canvas(WIDTH, HEIGHT);
    Draw(canvas, skin, L"", L"", 0);
    // The green part of the pattern depends on the row, so a copy turned upside down fails: (0, 0)
    // expects green 0, while the bottom row has 501 % 200 = 101 there.
    for (POINT at : {POINT{0, 0}, POINT{5, 140}, POINT{WIDTH - 1, HEIGHT - 1}, POINT{300, 20}})
        CHECK_EQ(canvas.Pixel(at.x, at.y), BackgroundAt(at.x, at.y));
}

void TestBarWidths(const Skin &skin)
{
    // The widths fit 389 * percent / 100 rounded down: 50 gives 194.5, so 194, and 99 gives
    // 385.11, so 385. At 102 percent the bar goes on growing past its width at 100.
    const struct {
        int percent;
        int width;
    } cases[] = {{0, 0}, {1, 3}, {50, 194}, {99, 385}, {100, 389}, {102, 396}};
    for (const auto &row : cases) {
        std::printf("bar at %d percent\n", row.percent);
        CHECK_EQ(ProgressBarWidth(row.percent), row.width);
        Canvas canvas(WIDTH, HEIGHT);
        Draw(canvas, skin, L"", L"", row.percent);
        const int left = PROGRESS_BAR_AT.x;
        // The count covers the bar's rows across the whole canvas, so green left or right of the
        // bar would break the equality as well. The background cannot add to it, since its blue is
        // 77 and the bar's is 0.
        CHECK_EQ(canvas.Count(BAR_GREEN, 0, PROGRESS_BAR_AT.y, WIDTH, PROGRESS_BAR_AT.y + PROGRESS_BAR_HEIGHT),
                 row.width * PROGRESS_BAR_HEIGHT);
        // With width 0 there is no first or last bar pixel; left + width - 1 would already be
        // background.
        if (row.width > 0) {
            CHECK_EQ(canvas.Pixel(left, PROGRESS_BAR_AT.y), BAR_GREEN);
            CHECK_EQ(canvas.Pixel(left + row.width - 1, PROGRESS_BAR_AT.y + PROGRESS_BAR_HEIGHT - 1), BAR_GREEN);
        }
        // The neighbours on the right, left and below must still be background. At 0 percent the
        // right neighbour is the bar's own first column, which shows that nothing was drawn.
        CHECK_EQ(canvas.Pixel(left + row.width, BAR_ROW), BackgroundAt(left + row.width, BAR_ROW));
        CHECK_EQ(canvas.Pixel(left - 1, BAR_ROW), BackgroundAt(left - 1, BAR_ROW));
        CHECK_EQ(canvas.Pixel(left, PROGRESS_BAR_AT.y + PROGRESS_BAR_HEIGHT),
                 BackgroundAt(left, PROGRESS_BAR_AT.y + PROGRESS_BAR_HEIGHT));
    }
}

void TestTextsWhereAndHowPlaced(const Skin &skin)
{
    Canvas canvas(WIDTH, HEIGHT);
    Draw(canvas, skin, L"Click update to begin", L"14", 0);
    const RECT status{STATUS_LINE_AT.x, STATUS_LINE_AT.y, STATUS_LINE_AT.x + 150, STATUS_LINE_AT.y + 16};
    const RECT label{FIRMWARE_LABEL_AT.x, FIRMWARE_LABEL_AT.y, 150, FIRMWARE_LABEL_AT.y + 17};
    // The caption area ends at the column where the version area starts, so no pixel is counted
    // for both.
    const RECT caption{VERSION_CAPTION_AT.x, VERSION_CAPTION_AT.y, VERSION_AT.x, VERSION_AT.y + 17};
    const RECT version{VERSION_AT.x, VERSION_AT.y, WIDTH, VERSION_AT.y + 17};
    auto count = [&canvas](COLORREF colour, const RECT &area) {
        return canvas.Count(colour, area.left, area.top, area.right, area.bottom);
    };
    // Lower bounds, because the number of pixels in exactly the text colour depends on how the
    // font is rendered.
    CHECK(count(TEXT_ORANGE, status) > 20);
    CHECK(count(TEXT_ORANGE, label) > 20);
    CHECK(count(TEXT_WHITE, caption) > 20);
    CHECK(count(TEXT_WHITE, version) > 5);
    // Counts cannot be negative, so a sum of 0 means that neither area holds the other colour.
    CHECK_EQ(count(TEXT_WHITE, status) + count(TEXT_WHITE, label), 0);
    CHECK_EQ(count(TEXT_ORANGE, caption) + count(TEXT_ORANGE, version), 0);
    // Nothing is drawn above the texts or left of the status line.
    CHECK_EQ(canvas.Count(TEXT_ORANGE, 0, 0, WIDTH, FIRMWARE_LABEL_AT.y - 1), 0);
    CHECK_EQ(canvas.Count(TEXT_WHITE, 0, 0, WIDTH, VERSION_CAPTION_AT.y - 1), 0);

    // An empty version: the caption stays, nothing follows it.
    Canvas noVersion(WIDTH, HEIGHT);
    Draw(noVersion, skin, L"Click update to begin", L"", 0);
    CHECK(noVersion.Count(TEXT_WHITE, caption.left, caption.top, caption.right, caption.bottom) > 20);
    CHECK_EQ(noVersion.Count(TEXT_WHITE, version.left, version.top, version.right, version.bottom), 0);
}

void TestPlainBackgroundWithoutPicture()
{
    // A bitmap object without a handle stands for a missing picture; the fill must then be
    // PLAIN_BACKGROUND, with the bar and texts still drawn over it.
    const CBitmap noBackground;
    CBitmap bar;
    bar.Attach(MakeSolidBitmap(400, PROGRESS_BAR_HEIGHT, BAR_GREEN));
    Canvas canvas(WIDTH, HEIGHT);
    DrawMainWindow(canvas.Dc(), WIDTH, HEIGHT, MainWindowPicture{noBackground, bar, L"Updating", L"14", 50});
    CHECK_EQ(canvas.Pixel(2, 2), PLAIN_BACKGROUND);
    CHECK_EQ(canvas.Pixel(WIDTH - 2, HEIGHT - 2), PLAIN_BACKGROUND);
    // At 50 percent the bar is 194 pixels wide, so column 10 lies inside it.
    CHECK_EQ(canvas.Pixel(PROGRESS_BAR_AT.x + 10, BAR_ROW), BAR_GREEN);
    CHECK(canvas.Count(TEXT_ORANGE, 0, 0, WIDTH, HEIGHT) > 20);
}

void TestNothingLeftBehindAfterManyPaints(const Skin &skin)
{
    Canvas canvas(WIDTH, HEIGHT);
    // Taken after the canvas exists, so the canvas's own bitmap and device context are in both
    // counts.
    const long before = LiveGdiHandles();
    const DWORD systemBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); // 0 under Wine
    // The percentage runs through 0 to 102 more than four times, and the version text changes with
    // each paint.
    for (int paint = 0; paint < 500; ++paint)
        Draw(canvas, skin, L"Updating", std::to_wstring(paint), paint % 103);
    CHECK_EQ(LiveGdiHandles(), before);
    // Fonts are compared with 0 and not with an earlier count: none may stay alive between paints.
    CHECK_EQ(LiveGdiHandles(GDI_FONT), 0);
    CHECK_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), systemBefore);
}

} // namespace

int main()
{
    const Skin skin;
    TestBackgroundIsCopied(skin);
    TestBarWidths(skin);
    TestTextsWhereAndHowPlaced(skin);
    TestPlainBackgroundWithoutPicture();
    TestNothingLeftBehindAfterManyPaints(skin);
    return CheckResult("paint_test");
}
