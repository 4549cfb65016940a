// Owners of the GDI handles the program uses: bitmaps, fonts, icons and device
// contexts. Each owner releases its handle when it is replaced or destroyed,
// and every live handle is counted per kind, so that a test can check that a
// paint or a skin load leaves nothing behind (Wine's GetGuiResources is a stub
// that always answers 0, so the process-wide count cannot serve there).
#pragma once

#include <windows.h>

#include <array>
#include <atomic>

// The kinds of handle the owners count.
enum GdiKind { GDI_BITMAP, GDI_FONT, GDI_ICON, GDI_DC, GDI_KIND_COUNT };

// Live handles of one kind held by the owners below, over all threads.
long LiveGdiHandles(GdiKind kind);
// Live handles of every kind together.
long LiveGdiHandles();

// A bitmap handle; deleted when replaced or destroyed.
class CBitmap {
public:
    CBitmap() = default;
    ~CBitmap();
    CBitmap(const CBitmap &) = delete;
    CBitmap &operator=(const CBitmap &) = delete;

    // Takes ownership of `bitmap`, deleting the bitmap held until now.
    void Attach(HBITMAP bitmap);
    // Gives up ownership without deleting; the bitmap is the caller's.
    HBITMAP Detach();
    // Deletes the held bitmap, if any; the owner is empty afterwards.
    void DeleteObject();
    // A w × h bitmap in the format of `reference`, replacing the held one.
    bool CreateCompatibleBitmap(HDC reference, int width, int height);

    HBITMAP GetSafeHandle() const { return bitmap_; }
    bool IsEmpty() const { return bitmap_ == nullptr; }
    // Width and height in pixels; 0 × 0 while empty.
    SIZE GetSize() const;

private:
    HBITMAP bitmap_ = nullptr;
};

// A font handle; deleted when replaced or destroyed.
class CFont {
public:
    CFont() = default;
    ~CFont();
    CFont(const CFont &) = delete;
    CFont &operator=(const CFont &) = delete;

    // CreateFontW with these arguments; the others are 0 (default width, no
    // escapement or orientation, FW_DONTCARE, no italic, underline, strike-out).
    bool CreateFont(int height, BYTE charSet, BYTE outputPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, const wchar_t *faceName);
    void DeleteObject();
    HFONT GetSafeHandle() const { return font_; }

private:
    HFONT font_ = nullptr;
};

// An icon loaded from the program's resources; destroyed with its owner.
class CIcon {
public:
    CIcon() = default;
    ~CIcon();
    CIcon(const CIcon &) = delete;
    CIcon &operator=(const CIcon &) = delete;

    // Icon resource `id` of the executable at the system's large icon size.
    bool Load(UINT id);
    void Destroy();
    HICON GetSafeHandle() const { return icon_; }

private:
    HICON icon_ = nullptr;
};

// A device context. A memory context is deleted with its owner; every object
// selected into the context through SelectObject is selected out again first,
// so that no bitmap or font is deleted while a context still holds it.
class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC &) = delete;
    CDC &operator=(const CDC &) = delete;

    // A memory context compatible with `reference`.
    bool CreateCompatibleDC(HDC reference);
    HDC GetSafeHdc() const { return dc_; }

    // Selects `object`, remembering what the context held at first of its kind;
    // returns the object it replaces.
    HGDIOBJ SelectObject(HGDIOBJ object);
    HGDIOBJ SelectObject(const CBitmap &bitmap) { return SelectObject(bitmap.GetSafeHandle()); }
    HGDIOBJ SelectObject(const CFont &font) { return SelectObject(font.GetSafeHandle()); }
    // Gives the context back the bitmap, font, brush and pen it held at first.
    void RestoreObjects();

protected:
    // Adopts a context that a derived owner acquired and will release itself.
    void AdoptAcquired(HDC dc);
    // Restores the objects and forgets the context without deleting it.
    void ForgetAcquired();

private:
    static int SlotOf(DWORD objectType);
    void Release();

    HDC dc_ = nullptr;
    bool ownsDc_ = false;
    std::array<HGDIOBJ, 4> originals_{}; // bitmap, font, brush, pen
};

// The context of one WM_PAINT: BeginPaint on construction, EndPaint at the end.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(HWND window);
    ~CPaintDC() override;
    const PAINTSTRUCT &PaintStruct() const { return paint_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
};

// The client-area context of a window: GetDC on construction, ReleaseDC at the end.
class CClientDC : public CDC {
public:
    explicit CClientDC(HWND window);
    ~CClientDC() override;

private:
    HWND window_;
};
