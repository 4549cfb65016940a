// Bitmaps with known pixels for the Windows tests, and reading pixels back.
#pragma once

#include "gdi_objects.h"

#include <functional>

// A 32-bit top-down bitmap, width × height, each pixel from `colourAt`.
HBITMAP MakeBitmap(int width, int height, const std::function<COLORREF(int x, int y)> &colourAt);
inline HBITMAP MakeSolidBitmap(int width, int height, COLORREF colour)
{
    return MakeBitmap(width, height, [colour](int, int) { return colour; });
}

// A memory canvas, width × height, 32 bits per pixel, whose pixels can be read.
class Canvas {
public:
    Canvas(int width, int height);
    HDC Dc() const { return dc_.GetSafeHdc(); }
    COLORREF Pixel(int x, int y) const;
    // Pixels of exactly `colour` inside [left, right) × [top, bottom).
    int Count(COLORREF colour, int left, int top, int right, int bottom) const;

private:
    CBitmap bitmap_;
    CDC dc_;
};
