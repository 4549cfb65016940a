/*
 * Keeps GDI handles in owners and a live count per kind in step with them: a handle gained adds
 * one, a handle given up takes one away, and a failed creation counts nothing. A device context
 * also notes the objects it held at first and selects them back before it is released. The paint
 * and client contexts share that bookkeeping through AdoptAcquired and ForgetAcquired, but end
 * with the call that matches how they got their context.
 */
#include "gdi_objects.h"

namespace {

std::array<std::atomic<long>, GDI_KIND_COUNT> liveHandles{};

void Acquired(GdiKind kind) { ++liveHandles[kind]; }
void Released(GdiKind kind) { --liveHandles[kind]; }

} // namespace

long LiveGdiHandles(GdiKind kind) { return liveHandles[kind].load(); }

long LiveGdiHandles()
{
    // The counts are loaded one after another, so the sum is exact only while no other thread
    // gains or releases handles.
    long total = 0;
    for (const auto &count : liveHandles)
        total += count.load();
    return total;
}

// ---- CBitmap

CBitmap::~CBitmap() { DeleteObject(); }

void CBitmap::Attach(HBITMAP bitmap)
{
    // Without this test, attaching the bitmap already held would delete it and keep its dead
    // handle.
    if (bitmap == bitmap_)
        return;
    DeleteObject();
    bitmap_ = bitmap;
    if (bitmap_)
        Acquired(GDI_BITMAP);
}

HBITMAP CBitmap::Detach()
{
    HBITMAP bitmap = bitmap_;
    if (bitmap_)
        Released(GDI_BITMAP);
    bitmap_ = nullptr;
    return bitmap;
}

void CBitmap::DeleteObject()
{
    // Detach empties the member and lowers the count first, so a second call finds nothing to
    // delete.
    if (HBITMAP bitmap = Detach())
        ::DeleteObject(bitmap);
}

bool CBitmap::CreateCompatibleBitmap(HDC reference, int width, int height)
{
    // A failed creation attaches null, so the old bitmap is gone either way and the owner is left
    // empty.
    Attach(::CreateCompatibleBitmap(reference, width, height));
    return bitmap_ != nullptr;
}

SIZE CBitmap::GetSize() const
{
    BITMAP info{};
    if (!bitmap_ || GetObjectW(bitmap_, sizeof info, &info) == 0)
        return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

// ---- CFont

CFont::~CFont() { DeleteObject(); }

bool CFont::CreateFont(int height, BYTE charSet, BYTE outputPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, const wchar_t *faceName)
{
    DeleteObject();
    font_ = ::CreateFontW(height, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, charSet, outputPrecision, clipPrecision,
                          quality, pitchAndFamily, faceName);
    if (font_)
        Acquired(GDI_FONT);
    return font_ != nullptr;
}

void CFont::DeleteObject()
{
    if (!font_)
        return;
    ::DeleteObject(font_);
    font_ = nullptr;
    Released(GDI_FONT);
}

// ---- CIcon

CIcon::~CIcon() { Destroy(); }

bool CIcon::Load(UINT id)
{
    Destroy();
    // Not LR_SHARED: a shared icon must not be destroyed, and this one is.
    icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    if (icon_)
        Acquired(GDI_ICON);
    return icon_ != nullptr;
}

void CIcon::Destroy()
{
    if (!icon_)
        return;
    DestroyIcon(icon_);
    icon_ = nullptr;
    Released(GDI_ICON);
}

// ---- CDC

CDC::~CDC() { Release(); }

bool CDC::CreateCompatibleDC(HDC reference)
{
    Release();
    dc_ = ::CreateCompatibleDC(reference);
    ownsDc_ = dc_ != nullptr;
    if (dc_)
        Acquired(GDI_DC);
    return dc_ != nullptr;
}

int CDC::SlotOf(DWORD objectType)
{
    switch (objectType) {
    case OBJ_BITMAP: return 0;
    case OBJ_FONT: return 1;
    case OBJ_BRUSH: return 2;
    case OBJ_PEN: return 3;
    // Other kinds, such as regions, are not remembered; for a region SelectObject answers a code,
    // not a handle to restore.
    default: return -1;
    }
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object)
{
    if (!dc_ || !object)
        return nullptr;
    HGDIOBJ previous = ::SelectObject(dc_, object);
    const int slot = SlotOf(GetObjectType(object));
    // Only the first replaced object of a kind is kept. If fonts A and then B are selected over S,
    // the slot holds S, and the second call does not overwrite it with A.
    if (previous && slot >= 0 && !originals_[static_cast<size_t>(slot)])
        originals_[static_cast<size_t>(slot)] = previous;
    return previous;
}

void CDC::RestoreObjects()
{
    if (!dc_)
        return;
    for (HGDIOBJ &original : originals_) {
        if (original)
            ::SelectObject(dc_, original);
        // An emptied slot lets the next selection record its original afresh.
        original = nullptr;
    }
}

void CDC::AdoptAcquired(HDC dc)
{
    Release();
    dc_ = dc;
    // The context came from BeginPaint or GetDC, so Release must not call DeleteDC on it.
    ownsDc_ = false;
    if (dc_)
        Acquired(GDI_DC);
}

void CDC::ForgetAcquired()
{
    if (!dc_)
        return;
    RestoreObjects();
    dc_ = nullptr;
    Released(GDI_DC);
}

void CDC::Release()
{
    if (!dc_)
        return;
    RestoreObjects();
    if (ownsDc_)
        DeleteDC(dc_);
    dc_ = nullptr;
    ownsDc_ = false;
    Released(GDI_DC);
}

// ---- CPaintDC, CClientDC

CPaintDC::CPaintDC(HWND window) : window_(window) { AdoptAcquired(BeginPaint(window_, &paint_)); }

CPaintDC::~CPaintDC()
{
    const bool began = GetSafeHdc() != nullptr;
    // Objects are selected out while the context is still valid, before EndPaint; the base
    // destructor then finds no handle and does nothing.
    ForgetAcquired();
    if (began)
        EndPaint(window_, &paint_);
}

CClientDC::CClientDC(HWND window) : window_(window) { AdoptAcquired(GetDC(window_)); }

CClientDC::~CClientDC()
{
    // Copied first, because ForgetAcquired clears the member and ReleaseDC still needs the handle.
    HDC dc = GetSafeHdc();
    ForgetAcquired();
    if (dc)
        ReleaseDC(window_, dc);
}
