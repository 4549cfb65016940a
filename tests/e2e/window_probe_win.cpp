// window_probe: paints the picture the main window shows for a given status
// line, version and progress into a 24-bit BMP file, with the window's own
// painting code and the staged skin pictures. The end-to-end tests compare a
// screenshot of the running updater with it, which checks the status line,
// the version and the bar without reading text off the screen.
//
//   window_probe.exe OUT.bmp NORMAL.bmp BAR.bmp STATUS VERSION PERCENT
//
// The texts are drawn with the fonts of the language named by the
// environment variable Q7N0_WINDOW_LANGUAGE (one of the shipped languages,
// English without it): the command line stays as the harness builds it for
// every case, and a case of another language sets the variable.
#include <windows.h>
#include <objbase.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "gdi_objects.h"
#include "main_window_paint.h"
#include "skin_pictures_win.h"

namespace {

// Default size of the window when the skin has no NORMAL picture.
constexpr SIZE FALLBACK_SIZE{435, 168};

bool WriteBmp24(const wchar_t *path, HDC dc, HBITMAP bitmap, int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) != height) {
        std::fprintf(stderr, "window_probe: GetDIBits failed, error %lu\n", GetLastError());
        return false;
    }

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels.size());
    FILE *out = _wfopen(path, L"wb");
    if (!out) {
        std::fprintf(stderr, "window_probe: cannot create %ls, errno %d\n", path, errno);
        return false;
    }
    bool written = std::fwrite(&file, sizeof(file), 1, out) == 1 &&
                   std::fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out) == 1 &&
                   std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed)
        std::fprintf(stderr, "window_probe: writing %ls failed, errno %d\n", path, errno);
    return written && closed;
}

std::u16string WindowLanguage()
{
    const wchar_t *name = _wgetenv(L"Q7N0_WINDOW_LANGUAGE");
    return name ? std::u16string(name, name + std::wcslen(name)) : std::u16string(DEFAULT_LANGUAGE);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 7) {
        std::fputs("usage: window_probe OUT.bmp NORMAL.bmp BAR.bmp STATUS VERSION PERCENT\n", stderr);
        return 2;
    }
    if (FAILED(CoInitialize(nullptr)))
        return 2;
    int result = 1;
    {
        CBitmap normal, bar;
        SIZE size{};
        LoadSkinPicture(argv[2], normal, &size);
        LoadSkinPicture(argv[3], bar, nullptr);
        if (normal.IsEmpty())
            size = FALLBACK_SIZE;

        CClientDC screen(nullptr);
        CBitmap canvas;
        CDC target;
        if (!screen.GetSafeHdc() || !target.CreateCompatibleDC(screen.GetSafeHdc()) ||
            !canvas.CreateCompatibleBitmap(screen.GetSafeHdc(), size.cx, size.cy)) {
            std::fprintf(stderr, "window_probe: no drawing surface, error %lu\n", GetLastError());
        } else {
            target.SelectObject(canvas);
            MainWindowPicture picture{normal, bar, argv[4], argv[5],
                                      static_cast<int>(std::wcstol(argv[6], nullptr, 10))};
            picture.language = WindowLanguage();
            DrawMainWindow(target.GetSafeHdc(), size.cx, size.cy, picture);
            target.RestoreObjects();
            if (WriteBmp24(argv[1], target.GetSafeHdc(), canvas.GetSafeHandle(), size.cx, size.cy))
                result = 0;
        }
    }
    CoUninitialize();
    if (result != 0)
        std::fputs("window_probe: could not write the picture\n", stderr);
    return result;
}
