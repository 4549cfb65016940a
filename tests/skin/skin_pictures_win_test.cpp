// Skin pictures on Windows (run under Wine by the cross build's tests): files
// decoded through OleLoadPicture, failed loads leaving an empty bitmap of
// size 0 x 0, rectangles cut pixel for pixel, and no bitmap or device
// context left behind. The fixtures lie in skin_pictures_data beside the
// program; grid.* is 6 x 4 pixels of distinct colours.
#include "skin_pictures_win.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "module_file_name_win.h"
#include "skin_limits.h"
#include "wine_check.h"

namespace {

std::wstring DataFile(const wchar_t *name)
{
    std::wstring folder = ModuleFileName(nullptr);
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder + L"skin_pictures_data\\" + name;
}

COLORREF GridColour(int x, int y) { return RGB(40 * x + 10, 60 * y + 20, 200 - 30 * x); }

COLORREF PixelOf(const CBitmap &bitmap, int x, int y)
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(bitmap);
    return GetPixel(dc.GetSafeHdc(), x, y);
}

bool ShowsGrid(const CBitmap &bitmap, int left, int top, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (PixelOf(bitmap, x, y) != GridColour(left + x, top + y))
                return false;
    return true;
}

void LoadsBmpAndGif()
{
    for (const wchar_t *name : {L"grid.bmp", L"grid.gif"}) {
        CBitmap picture;
        SIZE size{-1, -1};
        LoadSkinPicture(DataFile(name), picture, &size);
        CHECK(!picture.IsEmpty());
        CHECK(size.cx == 6 && size.cy == 4);
        CHECK(ShowsGrid(picture, 0, 0, 6, 4));
        // Without a size asked for, the picture loads all the same.
        CBitmap again;
        LoadSkinPicture(DataFile(name), again, nullptr);
        CHECK(!again.IsEmpty());
    }
}

void FailedLoadsLeaveAnEmptyBitmap()
{
    // The bombs claim 16000 x 16000 and 30000 x 30000 pixels in 64 and 159
    // bytes: refused by their headers, never decoded.
    for (const wchar_t *name :
         {L"missing.bmp", L"not_a_picture.bmp", L"empty.bmp", L"", L"bomb_rle8_16000.bmp", L"bomb_30000.jpg"}) {
        CBitmap picture;
        LoadSkinPicture(DataFile(L"grid.bmp"), picture, nullptr);
        const long before = LiveGdiHandles(GDI_BITMAP);
        SIZE size{-1, -1};
        LoadSkinPicture(DataFile(name), picture, &size);
        CHECK(picture.IsEmpty());
        CHECK(size.cx == 0 && size.cy == 0);
        CHECK(LiveGdiHandles(GDI_BITMAP) == before - 1); // the old picture was deleted
    }
}

// grid.bmp padded with zero bytes to the given size: the picture's own
// header says where its pixels end, so the padding changes only the size.
bool WritePaddedGrid(const std::wstring &path, long long size)
{
    FILE *source = _wfopen(DataFile(L"grid.bmp").c_str(), L"rb");
    if (!source)
        return false;
    std::vector<char> bytes(static_cast<size_t>(size));
    const size_t headLength = std::fread(bytes.data(), 1, bytes.size(), source);
    std::fclose(source);
    FILE *target = _wfopen(path.c_str(), L"wb");
    if (!target)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), target) == bytes.size();
    return std::fclose(target) == 0 && written && headLength > 0;
}

// A picture at the size limit loads; one byte more and it counts as missing,
// and so does an empty path, which is what a name from outside skins\ gives.
void PicturesAboveTheSizeLimitCountAsMissing()
{
    const std::wstring atLimit = DataFile(L"padded_at_limit.bmp");
    const std::wstring overLimit = DataFile(L"padded_over_limit.bmp");
    CHECK(WritePaddedGrid(atLimit, SKIN_PICTURE_MAX_BYTES));
    CHECK(WritePaddedGrid(overLimit, SKIN_PICTURE_MAX_BYTES + 1));

    CBitmap picture;
    SIZE size{-1, -1};
    LoadSkinPicture(atLimit, picture, &size);
    CHECK(!picture.IsEmpty());
    CHECK(size.cx == 6 && size.cy == 4);
    for (const std::wstring &path : {overLimit, std::wstring()}) {
        LoadSkinPicture(path, picture, &size);
        CHECK(picture.IsEmpty());
        CHECK(size.cx == 0 && size.cy == 0);
    }
    DeleteFileW(atLimit.c_str());
    DeleteFileW(overLimit.c_str());
}

void ReloadReplacesTheOldBitmap()
{
    CBitmap picture;
    LoadSkinPicture(DataFile(L"grid.gif"), picture, nullptr);
    const HBITMAP first = picture.GetSafeHandle();
    const long before = LiveGdiHandles(GDI_BITMAP);
    LoadSkinPicture(DataFile(L"grid.bmp"), picture, nullptr);
    CHECK(picture.GetSafeHandle() != first);
    CHECK(LiveGdiHandles(GDI_BITMAP) == before);
    CHECK(GetObjectType(first) == 0); // deleted
}

void CutsOneRectangle()
{
    CBitmap source;
    LoadSkinPicture(DataFile(L"grid.bmp"), source, nullptr);
    // A screen context, as a button's own context is: a bare memory context
    // would make every cut monochrome.
    CClientDC reference(nullptr);
    CBitmap piece;
    CutPicture(piece, reference.GetSafeHdc(), source, RECT{2, 1, 5, 3});
    CHECK(piece.GetSize().cx == 3 && piece.GetSize().cy == 2);
    CHECK(ShowsGrid(piece, 2, 1, 3, 2));

    // Cutting again replaces the piece.
    CutPicture(piece, reference.GetSafeHdc(), source, RECT{0, 0, 6, 4});
    CHECK(ShowsGrid(piece, 0, 0, 6, 4));

    // An empty area gives no picture.
    CutPicture(piece, reference.GetSafeHdc(), source, RECT{3, 3, 3, 4});
    CHECK(piece.IsEmpty());

    // An empty source changes nothing.
    CutPicture(piece, reference.GetSafeHdc(), source, RECT{0, 0, 2, 2});
    const HBITMAP kept = piece.GetSafeHandle();
    CBitmap empty;
    CutPicture(piece, reference.GetSafeHdc(), empty, RECT{0, 0, 4, 4});
    CHECK(piece.GetSafeHandle() == kept);
    CHECK(ShowsGrid(piece, 0, 0, 2, 2));
}

// The default skin's background decodes at the size its file header gives.
void DefaultSkinLoads()
{
    std::FILE *file = _wfopen(DataFile(L"normal.bmp").c_str(), L"rb");
    CHECK(file != nullptr);
    if (!file)
        return;
    unsigned char header[26] = {};
    const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    CHECK(read);
    const LONG width = header[18] | header[19] << 8;
    const LONG height = header[22] | header[23] << 8;
    CBitmap normal;
    SIZE size{};
    LoadSkinPicture(DataFile(L"normal.bmp"), normal, &size);
    CHECK(size.cx == width && size.cy == height && width > 0);
}

} // namespace

int main()
{
    const long bitmaps = LiveGdiHandles(GDI_BITMAP);
    const long contexts = LiveGdiHandles(GDI_DC);
    LoadsBmpAndGif();
    FailedLoadsLeaveAnEmptyBitmap();
    ReloadReplacesTheOldBitmap();
    PicturesAboveTheSizeLimitCountAsMissing();
    CutsOneRectangle();
    DefaultSkinLoads();
    CHECK(LiveGdiHandles(GDI_BITMAP) == bitmaps);
    CHECK(LiveGdiHandles(GDI_DC) == contexts);
    return CheckResult("skin_pictures_test");
}
