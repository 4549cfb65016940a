// The default skin in assets/, read through the program's own lookups: every
// name resolves to a picture, every shipped language has its own, the button
// rectangles fit the pictures and keep clear of the texts and bar the window
// paints, and each button's three looks lie where its rectangle says and
// differ from one another.
#include "button_layout.h"
#include "language.h"
#include "skin_documents.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kAssets = Q7N0_ASSETS_DIR;

// An uncompressed 24-bit BMP, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // BGR, rows of width * 3 bytes

    const std::uint8_t *At(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

std::uint32_t Le(const std::vector<std::uint8_t> &bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes.at(at + i);
    return value;
}

Picture ReadBmp(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Picture picture;
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return picture;
    const auto offset = Le(bytes, 10, 4);
    const auto width = static_cast<std::int32_t>(Le(bytes, 18, 4));
    const auto height = static_cast<std::int32_t>(Le(bytes, 22, 4));
    if (Le(bytes, 28, 2) != 24 || Le(bytes, 30, 4) != 0 || width <= 0 || height <= 0)
        return picture;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (bytes.size() < offset + stride * height)
        return picture;
    picture.width = width;
    picture.height = height;
    for (int row = height - 1; row >= 0; --row) { // stored bottom-up
        const auto begin = bytes.begin() + offset + stride * row;
        picture.pixels.insert(picture.pixels.end(), begin, begin + width * 3);
    }
    return picture;
}

struct RectPixels {
    int left, top, right, bottom;
};

bool SameArea(const Picture &a, const Picture &b, const RectPixels &area)
{
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (!std::equal(a.At(x, y), a.At(x, y) + 3, b.At(x, y)))
                return false;
    return true;
}

class DefaultSkin : public ::testing::Test {
protected:
    void SetUp() override { LoadSkinDocuments(documents, Utf8ToUtf16(kAssets + "/")); }

    Picture Load(const char16_t *item)
    {
        const std::u16string name = GetSkinItem(documents.skinsDocument, u"MAIN", item);
        EXPECT_FALSE(name.empty()) << Narrow(item);
        return ReadBmp(kAssets + "/skins/" + Narrow(name));
    }

    SkinDocuments documents;
};

TEST_F(DefaultSkin, PicturesShareTheWindowSize)
{
    const Picture normal = Load(u"NORMAL");
    ASSERT_GT(normal.width, 412) << "the bar ends at x = 412";
    ASSERT_GT(normal.height, 105) << "the status line ends near y = 105";
    for (const char16_t *item : {u"OVER", u"DOWN"}) {
        const Picture picture = Load(item);
        EXPECT_EQ(picture.width, normal.width) << Narrow(item);
        EXPECT_EQ(picture.height, normal.height) << Narrow(item);
    }
    const Picture bar = Load(u"BAR");
    EXPECT_GE(bar.width, 389);
    EXPECT_GE(bar.height, 13);
}

TEST_F(DefaultSkin, ButtonsLieWhereTheirLooksAre)
{
    const Picture normal = Load(u"NORMAL");
    const Picture over = Load(u"OVER");
    const Picture down = Load(u"DOWN");
    ASSERT_FALSE(normal.pixels.empty());
    ASSERT_EQ(over.pixels.size(), normal.pixels.size());
    ASSERT_EQ(down.pixels.size(), normal.pixels.size());

    std::vector<RectPixels> buttons;
    for (const char16_t *item : {u"BUTTON_UPDATE", u"BUTTON_CANCEL", u"BUTTON_OFFSITE"}) {
        SCOPED_TRACE(Narrow(item));
        const ButtonLayout layout = ParseButtonLayout(GetSkinItem(documents.buttonsDocument, u"MAIN", item));
        EXPECT_FALSE(layout.tipText.empty());
        EXPECT_FALSE(layout.isToggle);
        ASSERT_GE(layout.left, 0);
        ASSERT_GE(layout.top, 0);
        ASSERT_LE(layout.right, normal.width);
        ASSERT_LE(layout.bottom, normal.height);
        ASSERT_LT(layout.left, layout.right);
        ASSERT_LT(layout.top, layout.bottom);
        // Clear of the texts and the bar, which the window paints from y = 45 to the
        // status line's end near y = 105.
        EXPECT_TRUE(layout.top >= 106 || layout.bottom <= 45);
        const RectPixels area{layout.left, layout.top, layout.right, layout.bottom};
        EXPECT_FALSE(SameArea(normal, over, area)) << "hover look equals the normal look";
        EXPECT_FALSE(SameArea(normal, down, area)) << "pressed look equals the normal look";
        EXPECT_FALSE(SameArea(over, down, area)) << "pressed look equals the hover look";
        for (const RectPixels &other : buttons) {
            EXPECT_FALSE(area.left < other.right && other.left < area.right && area.top < other.bottom &&
                         other.top < area.bottom)
                << "buttons overlap";
        }
        buttons.push_back(area);
    }

    // Outside the buttons the three pictures are the same window.
    for (int y = 0; y < normal.height; ++y) {
        for (int x = 0; x < normal.width; ++x) {
            bool onButton = false;
            for (const RectPixels &area : buttons)
                onButton = onButton || (x >= area.left && x < area.right && y >= area.top && y < area.bottom);
            if (onButton)
                continue;
            const RectPixels pixel{x, y, x + 1, y + 1};
            ASSERT_TRUE(SameArea(normal, over, pixel) && SameArea(normal, down, pixel))
                << "pictures differ outside the buttons at " << x << ", " << y;
        }
    }
}

// Every shipped language has its three worded pictures: named in its own
// group of Skins.xml, there, the window's size, and not the default
// language's (its words are drawn in).
TEST_F(DefaultSkin, EveryShippedLanguageHasItsPictures)
{
    for (std::u16string_view language : SHIPPED_LANGUAGES) {
        if (language == DEFAULT_LANGUAGE)
            continue;
        SCOPED_TRACE(Narrow(language));
        for (const char16_t *item : {u"NORMAL", u"OVER", u"DOWN"}) {
            SCOPED_TRACE(Narrow(item));
            const std::u16string name = GetSkinItem(documents.skinsDocument, LanguageGroup(language), item);
            ASSERT_FALSE(name.empty()) << "Skins.xml names no picture in the language's group";
            const Picture picture = ReadBmp(kAssets + "/skins/" + Narrow(name));
            const Picture main = Load(item);
            ASSERT_FALSE(picture.pixels.empty()) << Narrow(name) << " is missing or not a 24-bit BMP";
            EXPECT_EQ(picture.width, main.width);
            EXPECT_EQ(picture.height, main.height);
            EXPECT_NE(picture.pixels, main.pixels) << Narrow(name) << " is the default language's picture";
        }
    }
}

} // namespace
