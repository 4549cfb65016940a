// The picture names a skin may give: plain file names inside skins\ only.
#include "picture_name.h"

#include <gtest/gtest.h>

#include <string>

#include "test_text.h"

namespace {

// Device names are refused in either case, with or without an extension, and with a blank before
// the dot, as in "AUX .bmp". The digit after COM or LPT may be 0 or a superscript one, two or
// three; a second digit (COM10) or a superscript four makes the name plain again.
TEST(IsPlainPictureName, TakesFileNamesInsideTheFolderOnly)
{
    struct Case {
        std::u16string name;
        bool plain;
    };
    const Case cases[] = {
        {u"normal.bmp", true},
        {u"normal_zh-Hans.bmp", true},
        {u"Fond d\u00e9grad\u00e9.bmp", true},
        {u".hidden.bmp", true},
        {u"no extension", true},
        {u"", false},
        {u"..", false},
        {u"..\\..\\x.bmp", false},
        {u"../x.bmp", false},
        {u"a..b.bmp", false},
        {u"sub\\x.bmp", false},
        {u"sub/x.bmp", false},
        {u"\\x.bmp", false},
        {u"\\\\server\\share\\x.bmp", false},
        {u"C:x.bmp", false},
        {u"C:\\Windows\\x.bmp", false},
        {u"x.bmp:stream", false},
        {u"CON", false},
        {u"nul.bmp", false},
        {u"Com1.bmp", false},
        {u"LPT9", false},
        {u"AUX .bmp", false},
        {u"COM0.bmp", false},
        {u"lpt0", false},
        {u"Com\u00b9.bmp", false},
        {u"lpt\u00b2.bmp", false},
        {u"LPT\u00b3", false},
        {u"COM\u00b3 .bmp", false},
        {u"COM\u00b9\u00b2.bmp", true},
        {u"COM\u2074.bmp", true},
        {u"LPT\u00b9x.bmp", true},
        {u"console.bmp", true},
        {u"COM10.bmp", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsPlainPictureName(c.name), c.plain) << Narrow(c.name);
}

} // namespace
