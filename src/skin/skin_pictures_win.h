// Skin pictures: loading a picture file into a bitmap, and cutting one
// rectangle of a bitmap into a bitmap of its own.
#pragma once

#include <windows.h>

#include <string>

#include "gdi_objects.h"

// Decodes the picture file at path (any format OleLoadPicture turns into a
// bitmap: BMP, GIF, JPEG) into target, replacing its bitmap. A file that
// cannot be read or decoded, is larger than SKIN_PICTURE_MAX_BYTES, or whose
// header claims a side above SKIN_PICTURE_MAX_SIDE or cannot be read
// (picture_header.h), leaves target empty; so does an empty path. When size is given it gets
// the bitmap's width and height, 0 x 0 for an empty target.
void LoadSkinPicture(const std::wstring &path, CBitmap &target, SIZE *size);

// Makes target a copy of area of source, compatible with reference. An empty
// source leaves target as it was; an empty area leaves target empty.
void CutPicture(CBitmap &target, HDC reference, const CBitmap &source, const RECT &area);
