// The rule for the picture names a skin gives: a picture is a file directly
// inside the skin's picture folder, never anywhere else.
#pragma once

#include <string_view>

// Whether name is a plain file name: not empty, without a path separator
// ("\\" or "/"), a colon (a drive, or a stream of a file) or "..", and not a
// device's name (CON, COM0.bmp, LPT9, ...). A skin picture with any other name
// counts as missing.
bool IsPlainPictureName(std::u16string_view name);
