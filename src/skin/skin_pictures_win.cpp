#include "skin_pictures_win.h"

#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>

#include <memory>

#include "picture_header.h"
#include "scoped_handles_win.h"
#include "skin_limits.h"

namespace {

// The whole file in one movable global memory block, read in one call;
// empty when the file cannot be opened or read whole, or is empty or larger
// than SKIN_PICTURE_MAX_BYTES. The size is taken before anything is read.
UniqueGlobal ReadWholeFile(const std::wstring &path, DWORD &length)
{
    const UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.Valid())
        return nullptr;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart > SKIN_PICTURE_MAX_BYTES)
        return nullptr;
    length = static_cast<DWORD>(size.QuadPart);
    UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, length));
    if (!block)
        return nullptr;
    void *bytes = GlobalLock(block.get());
    if (!bytes)
        return nullptr;
    DWORD bytesRead = 0;
    const BOOL read = ReadFile(file.Get(), bytes, length, &bytesRead, nullptr);
    GlobalUnlock(block.get());
    if (!read || bytesRead != length)
        return nullptr;
    return block;
}

// Whether the picture in block may be decoded, by the size its header
// claims: the decoder allocates that whole picture, and copying the bitmap
// out allocates it again, so a file of 64 bytes could cost gigabytes.
bool HasDecodableSize(const UniqueGlobal &block, DWORD length)
{
    const void *bytes = GlobalLock(block.get());
    if (!bytes)
        return false;
    const PictureSize size = ReadPictureSize(static_cast<const uint8_t *>(bytes), length);
    GlobalUnlock(block.get());
    return IsDecodablePictureSize(size);
}

// Decodes the bytes in block into a bitmap of our own. The picture object
// owns the bitmap it decoded and deletes it when released, so the bitmap is
// copied out and the picture released, leaving one owner for each handle.
HBITMAP DecodePicture(UniqueGlobal block, DWORD length)
{
    IStream *rawStream = nullptr;
    // The stream frees the block when it is released.
    if (FAILED(CreateStreamOnHGlobal(block.get(), TRUE, &rawStream)))
        return nullptr;
    block.release();
    ComPtr<IStream> stream(rawStream);

    IPicture *rawPicture = nullptr;
    if (FAILED(OleLoadPicture(stream.get(), static_cast<LONG>(length), FALSE, IID_IPicture,
                              reinterpret_cast<void **>(&rawPicture)))) {
        return nullptr;
    }
    ComPtr<IPicture> picture(rawPicture);
    stream.reset();

    SHORT type = PICTYPE_NONE;
    OLE_HANDLE handle = 0;
    if (FAILED(picture->get_Type(&type)) || type != PICTYPE_BITMAP || FAILED(picture->get_Handle(&handle)) ||
        handle == 0) {
        return nullptr;
    }
    // OLE_HANDLE is 32 bits wide; GDI handles fit in it on 64-bit Windows too.
    const auto decoded = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
    return static_cast<HBITMAP>(CopyImage(decoded, IMAGE_BITMAP, 0, 0, 0));
}

} // namespace

void LoadSkinPicture(const std::wstring &path, CBitmap &target, SIZE *size)
{
    DWORD length = 0;
    UniqueGlobal block = ReadWholeFile(path, length);
    HBITMAP bitmap = block && HasDecodableSize(block, length) ? DecodePicture(std::move(block), length) : nullptr;
    if (bitmap) {
        target.Attach(bitmap);
    } else {
        target.DeleteObject();
    }
    if (size)
        *size = target.GetSize();
}

void CutPicture(CBitmap &target, HDC reference, const CBitmap &source, const RECT &area)
{
    if (source.IsEmpty())
        return;
    const LONG width = area.right - area.left;
    const LONG height = area.bottom - area.top;
    target.DeleteObject();
    // CreateCompatibleBitmap would answer a 0 x 0 request with a 1 x 1
    // monochrome bitmap; an empty area gives no picture instead.
    if (width <= 0 || height <= 0 || !target.CreateCompatibleBitmap(reference, width, height))
        return;

    CDC targetDc;
    CDC sourceDc;
    if (!targetDc.CreateCompatibleDC(reference) || !sourceDc.CreateCompatibleDC(reference)) {
        target.DeleteObject();
        return;
    }
    targetDc.SelectObject(target);
    sourceDc.SelectObject(source);
    StretchBlt(targetDc.GetSafeHdc(), 0, 0, width, height, sourceDc.GetSafeHdc(), area.left, area.top, width, height,
               SRCCOPY);
}
