// The largest skin files the program reads. The default skin's files are a
// few KiB and its pictures about 215 KiB; these limits lie far above any real
// skin and keep a hostile one from holding up the window's start. A larger
// file counts as missing, with the fallbacks of a missing file.
#pragma once

constexpr long long SKIN_DOCUMENT_MAX_BYTES = 1LL << 20; // Skins.xml, Buttons.xml, Strings.xml: 1 MiB
constexpr long long SKIN_PICTURE_MAX_BYTES = 8LL << 20;  // a picture in skins\: 8 MiB
