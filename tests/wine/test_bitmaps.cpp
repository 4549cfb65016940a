/*
 * Builds bitmaps pixel by pixel from a colour function and gives tests a black memory canvas to
 * draw on, whose pixels are then read back one at a time through its device context.
 */
#include "test_bitmaps.h"

HBITMAP MakeBitmap(int width, int height, const std::function<COLORREF(int x, int y)> &colourAt)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // Row 0 comes first in memory, so y * width + x finds a pixel directly.
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto *pixels = static_cast<DWORD *>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF colour = colourAt(x, y);
            // COLORREF keeps red in the lowest byte, the bitmap keeps blue there, so the two swap:
            // RGB(1, 2, 77) is stored as 0x0001024D.
            pixels[y * width + x] = (static_cast<DWORD>(GetRValue(colour)) << 16) |
                                    (static_cast<DWORD>(GetGValue(colour)) << 8) | GetBValue(colour);
        }
    return bitmap;
}

Canvas::Canvas(int width, int height)
{
    bitmap_.Attach(MakeSolidBitmap(width, height, RGB(0, 0, 0)));
    dc_.CreateCompatibleDC(nullptr);
    dc_.SelectObject(bitmap_);
}

COLORREF Canvas::Pixel(int x, int y) const { return GetPixel(dc_.GetSafeHdc(), x, y); }

int Canvas::Count(COLORREF colour, int left, int top, int right, int bottom) const
{
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += Pixel(x, y) == colour ? 1 : 0;
    return count;
}
