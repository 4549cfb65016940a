// The largest skin files the program reads. The default skin's files are a
// few KiB and its pictures about 215 KiB; these limits lie far above any real
// skin and keep a hostile one from holding up the window's start: under Wine,
// three description files of the worst shape at the limit cost about 0.1 s of
// CPU before the window shows, and four pictures at the limit about 0.3 s. A
// larger file counts as missing, with the fallbacks of a missing file.
#pragma once

constexpr long long SKIN_DOCUMENT_MAX_BYTES = 256LL << 10; // Skins.xml, Buttons.xml, Strings.xml: 256 KiB
constexpr long long SKIN_PICTURE_MAX_BYTES = 4LL << 20;    // a picture in skins\: 4 MiB
// The widest and tallest skin picture the program decodes: the default skin's
// is 435 x 168. A picture of 4096 x 4096 decodes into 64 MiB; a larger one
// counts as missing.
constexpr unsigned SKIN_PICTURE_MAX_SIDE = 4096;
