// The size a picture's header claims, read before any decoder sees the file:
// a table of headers built here for each format and each shape of header,
// the fixture files (the three decompression bombs among them) and the
// default skin's pictures, and every header cut short.
#include "picture_header.h"
#include "skin_limits.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Only the low 16 bits are kept. BMP, GIF and ICO store the low byte first; the JPEG builders ask
// for bigEndian.
void Put16(Bytes &bytes, uint32_t value, bool bigEndian = false)
{
    bytes.push_back(static_cast<uint8_t>(bigEndian ? value >> 8 : value));
    bytes.push_back(static_cast<uint8_t>(bigEndian ? value : value >> 8));
}

void Put32(Bytes &bytes, uint32_t value, bool bigEndian = false)
{
    // The shifts run 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

// The left side is taken by value, so a chain that starts with a shared constant such as
// JPEG_START extends a copy and leaves the constant as it was.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A plain literal ends at its first NUL on the way into std::string, so text with NULs inside
// needs an explicit length, as JFIF does.
Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// A device-independent bitmap header: the 12-byte OS/2 core header, else one
// of headerSize bytes with 32-bit sides.
Bytes Dib(uint32_t headerSize, int32_t width, int32_t height)
{
    Bytes bytes;
    Put32(bytes, headerSize);
    // The core header has 16-bit sides; a negative side in the other form keeps its two's
    // complement bits through the cast.
    if (headerSize == 12) {
        Put16(bytes, static_cast<uint32_t>(width));
        Put16(bytes, static_cast<uint32_t>(height));
    } else {
        Put32(bytes, static_cast<uint32_t>(width));
        Put32(bytes, static_cast<uint32_t>(height));
    }
    // Pads with zeros up to the claimed header size: 12 bytes written become 40 for an info
    // header. The max keeps the sides from being cut off should headerSize be smaller than what
    // was written.
    bytes.resize(std::max<size_t>(headerSize, bytes.size()), 0);
    return bytes;
}

// A 14-byte file header, the bitmap header, then 16 filler bytes in place of pixels. The file
// header's size and pixel offset fields stay zero, so the rows expect a size that does not depend
// on them.
Bytes Bmp(uint32_t headerSize, int32_t width, int32_t height)
{
    Bytes bytes = Text("BM");
    bytes.resize(14, 0);
    return bytes + Dib(headerSize, width, height) + Bytes(16, 0x55);
}

// Position matters as well as size: an image at left 2 and 30000 wide reaches to 30002, beyond a
// screen of 6.
struct GifImage {
    uint32_t left, top, width, height;
};

// A GIF with a global colour table of two entries, an extension, and one
// image of one data sub-block per entry of `images`.
Bytes Gif(uint32_t width, uint32_t height, const std::vector<GifImage> &images, bool trailer = true,
          const char *version = "GIF89a")
{
    Bytes bytes = Text(version);
    Put16(bytes, width);
    Put16(bytes, height);
    // The flag byte 0x80 announces a global colour table of two entries, which are the six bytes
    // after it. A reader has to step over them to find the first block.
    bytes = bytes + Bytes{0x80, 0, 0} + Bytes(6, 0xAA);
    // A graphic control extension: introducer, label, a four-byte sub-block and the zero that ends
    // it.
    bytes = bytes + Bytes{0x21, 0xF9, 4, 0, 0, 0, 0, 0};
    for (const GifImage &image : images) {
        bytes.push_back(0x2C);
        for (uint32_t field : {image.left, image.top, image.width, image.height})
            Put16(bytes, field);
        // No local colour table, the LZW code size, one sub-block of two bytes, and the
        // zero-length block that ends the image data.
        bytes = bytes + Bytes{0, 2, 2, 0x4C, 0x01, 0};
    }
    // Without the trailer the block list has no end, which the rows expect to be unreadable;
    // leaving it off also lets a row append a block of its own.
    if (trailer)
        bytes.push_back(0x3B);
    return bytes;
}

// The stored length counts its own two bytes but not the marker, so a body of 14 bytes is written
// as 16.
Bytes Segment(uint8_t marker, const Bytes &body)
{
    Bytes bytes{0xFF, marker};
    Put16(bytes, static_cast<uint32_t>(body.size() + 2), true);
    return bytes + body;
}

// Height comes before width in a JPEG frame header, the reverse of the parameters here. The
// leading 8 is the sample precision, and the last four bytes describe one component.
Bytes Frame(uint8_t marker, uint32_t width, uint32_t height)
{
    Bytes body{8};
    Put16(body, height, true);
    Put16(body, width, true);
    return Segment(marker, body + Bytes{1, 1, 0x11, 0});
}

// These constants must stay above HEADER_CASES: globals of one source file are initialized in
// order, and the table's rows copy them.
const Bytes JPEG_START{0xFF, 0xD8};
const Bytes JFIF = Segment(0xE0, Text(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
const Bytes HUFFMAN = Segment(0xC4, Bytes(17, 0) + Bytes{0});
// The scan header is followed by two bytes of image data and the end-of-image marker.
const Bytes SCAN = Segment(0xDA, Bytes{1, 1, 0, 0, 63, 0}) + Bytes{0, 0, 0xFF, 0xD9};

// The signature and the IHDR chunk alone. The nine closing zeros are the chunk's last five data
// bytes and its four CRC bytes, so the icon row with a PNG inside expects a size without a
// matching CRC.
Bytes Png(uint32_t width, uint32_t height)
{
    Bytes bytes = Text("\x89PNG\r\n\x1a\n");
    Put32(bytes, 13, true);
    bytes = bytes + Text("IHDR");
    Put32(bytes, width, true);
    Put32(bytes, height, true);
    return bytes + Bytes(9, 0);
}

// An icon file with one directory entry per image, each directory entry
// claiming 16 x 16 whatever its image's own header says.
Bytes Ico(const std::vector<Bytes> &images)
{
    Bytes bytes{0, 0, 1, 0};
    Put16(bytes, static_cast<uint32_t>(images.size()));
    // Image data starts after the 6-byte header and 16 bytes per directory entry. With two 40-byte
    // images the offsets are 38 and 78.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const Bytes &image : images) {
        bytes = bytes + Bytes{16, 16, 0, 0, 1, 0, 32, 0};
        Put32(bytes, static_cast<uint32_t>(image.size()));
        Put32(bytes, offset);
        offset += static_cast<uint32_t>(image.size());
    }
    // The images must follow in the directory's order, or the offsets written above would point at
    // the wrong ones.
    for (const Bytes &image : images)
        bytes = bytes + image;
    return bytes;
}

// Zero can stand for a refusal because the rows accept no picture with a zero side.
constexpr uint32_t UNREADABLE = 0;

struct HeaderCase {
    const char *label;
    Bytes bytes;
    uint32_t width; // UNREADABLE: 0 x 0
    uint32_t height;
};

// A negative BMP height means top-down rows, so -168 is read as 168; INT32_MIN has no positive
// int32_t counterpart and must come out as 0x80000000 unsigned. An icon's bitmap height covers
// picture and mask, so 64 counts as 32. Where several images exist the largest extent is claimed,
// but one unreadable image refuses the whole icon. JPEG marker 0xC4 lies among the frame markers
// yet holds Huffman tables, so it must be skipped by its length.
const HeaderCase HEADER_CASES[] = {
    {"bmp info header", Bmp(40, 435, 168), 435, 168},
    {"bmp top-down", Bmp(40, 435, -168), 435, 168},
    {"bmp v5 header", Bmp(124, 20, 30), 20, 30},
    {"bmp os2 core header", Bmp(12, 300, 200), 300, 200},
    {"bmp os2 2 header of 16 bytes", Bmp(16, 7, 9), 7, 9},
    {"bmp most negative height", Bmp(40, 10, INT32_MIN), 10, 0x80000000u},
    {"bmp negative width", Bmp(40, -10, 10), UNREADABLE, UNREADABLE},
    {"bmp zero height", Bmp(40, 10, 0), UNREADABLE, UNREADABLE},
    {"bmp header of 13 bytes", Bmp(13, 10, 10), UNREADABLE, UNREADABLE},
    {"bmp claims 16000 square", Bmp(40, 16000, 16000), 16000, 16000},
    {"gif logical screen", Gif(6, 4, {{0, 0, 6, 4}}), 6, 4},
    {"gif image larger than its screen", Gif(6, 4, {{0, 0, 6, 4}, {2, 1, 30000, 20}}), 30002, 21},
    {"gif without image", Gif(6, 4, {}), UNREADABLE, UNREADABLE},
    {"gif without trailer", Gif(6, 4, {{0, 0, 6, 4}}, false), UNREADABLE, UNREADABLE},
    {"gif unknown block", Gif(6, 4, {}, false) + Bytes{0x99, 0x3B}, UNREADABLE, UNREADABLE},
    {"gif87a", Gif(9, 8, {{0, 0, 9, 8}}, true, "GIF87a"), 9, 8},
    {"gif of another version", Gif(9, 8, {{0, 0, 9, 8}}, true, "GIF90a"), UNREADABLE, UNREADABLE},
    {"jpeg baseline", JPEG_START + JFIF + Frame(0xC0, 640, 480) + HUFFMAN + SCAN, 640, 480},
    {"jpeg progressive", JPEG_START + JFIF + Frame(0xC2, 30000, 30000) + SCAN, 30000, 30000},
    {"jpeg arithmetic lossless", JPEG_START + Frame(0xCF, 8, 9), 8, 9},
    {"jpeg huffman table is no frame", JPEG_START + Segment(0xC4, Bytes(40, 0xC0)) + Frame(0xC1, 5, 6), 5, 6},
    {"jpeg fill bytes before a marker", JPEG_START + Bytes{0xFF, 0xFF} + Frame(0xC0, 5, 6), 5, 6},
    {"jpeg restart marker without length", JPEG_START + Bytes{0xFF, 0xD3} + Frame(0xC0, 5, 6), 5, 6},
    {"jpeg height from a later DNL", JPEG_START + Frame(0xC0, 64, 0) + SCAN, UNREADABLE, UNREADABLE},
    {"jpeg scan before a frame", JPEG_START + JFIF + SCAN + Frame(0xC0, 5, 6), UNREADABLE, UNREADABLE},
    {"jpeg end before a frame", JPEG_START + Bytes{0xFF, 0xD9} + Frame(0xC0, 5, 6), UNREADABLE, UNREADABLE},
    {"jpeg segment length 1", JPEG_START + Bytes{0xFF, 0xE1, 0, 1} + Frame(0xC0, 5, 6), UNREADABLE, UNREADABLE},
    {"jpeg segment past the end", JPEG_START + Bytes{0xFF, 0xE1, 0xFF, 0xFF} + Frame(0xC0, 5, 6), UNREADABLE,
     UNREADABLE},
    {"jpeg no marker after a segment", JPEG_START + JFIF + Bytes{0x00, 0xC0}, UNREADABLE, UNREADABLE},
    {"ico dib image, height counts its mask", Ico({Dib(40, 32, 64) + Bytes(64, 0)}), 32, 32},
    {"ico larger of two images", Ico({Dib(40, 16, 32), Dib(40, 48, 96)}), 48, 48},
    {"ico png image", Ico({Png(256, 256)}), 256, 256},
    {"ico image claims more than its directory", Ico({Dib(40, 30000, 60000)}), 30000, 30000},
    {"ico no images", Ico({}), UNREADABLE, UNREADABLE},
    {"ico unreadable image", Ico({Dib(40, 16, 32), Bytes(20, 0)}), UNREADABLE, UNREADABLE},
    {"png alone", Png(10, 10), UNREADABLE, UNREADABLE},
    {"metafile", Bytes{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0}, UNREADABLE, UNREADABLE},
    {"empty", Bytes{}, UNREADABLE, UNREADABLE},
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing row
// instead of the struct's raw bytes.
void PrintTo(const HeaderCase &c, std::ostream *out) { *out << c.label; }

// Holds no state; each row of HEADER_CASES goes through both tests below.
class PictureHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PictureHeaderTest, ClaimedSize)
{
    const HeaderCase &c = GetParam();
    // For the empty row data() may be null, so the reader has to cope with a null pointer and
    // length 0.
    const PictureSize size = ReadPictureSize(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

// Every prefix reads as unreadable or as the whole file's size, and never
// past its end (each prefix is a buffer of its own length, for the sanitizer).
TEST_P(PictureHeaderTest, CutShort)
{
    const HeaderCase &c = GetParam();
    // Stops one byte short of the whole, which ClaimedSize covers.
    for (size_t length = 0; length < c.bytes.size(); ++length) {
        const Bytes prefix(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const PictureSize size = ReadPictureSize(prefix.data(), prefix.size());
        // A partial answer is a failure: when the icon of two images is cut after the first, 16 x
        // 16 would be wrong, since the whole claims 48 x 48. A JPEG may already give its size once
        // the frame is in.
        if (size.width != 0)
            EXPECT_TRUE(size.width == c.width && size.height == c.height) << "prefix of " << length << " bytes";
        else
            EXPECT_EQ(size.height, 0u) << "prefix of " << length << " bytes";
    }
}

// Test names may hold only letters, digits and underscores, so "bmp info header" becomes
// bmp_info_header. Labels must still differ after this, because GoogleTest rejects duplicate
// names.
INSTANTIATE_TEST_SUITE_P(Headers, PictureHeaderTest, ::testing::ValuesIn(HEADER_CASES), [](const auto &row) {
    std::string name = row.param.label;
    // The cast matters because isalnum is undefined for negative char values other than EOF.
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(PictureHeader, DecodableSizes)
{
    struct Case {
        PictureSize size;
        bool decodable;
    };
    // The limit itself passes and one more on either side alone fails, even at a height or width
    // of 1. The 0 x 0 row ties in the reader's answer for unreadable files.
    const Case cases[] = {
        {{435, 168}, true},
        {{SKIN_PICTURE_MAX_SIDE, SKIN_PICTURE_MAX_SIDE}, true},
        {{SKIN_PICTURE_MAX_SIDE + 1, 1}, false},
        {{1, SKIN_PICTURE_MAX_SIDE + 1}, false},
        {{0, 0}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsDecodablePictureSize(c.size), c.decodable) << c.size.width << " x " << c.size.height;
}

// A file that cannot be opened gives no bytes rather than an error; it then measures 0 x 0 and
// fails any row that expects a size.
Bytes FileBytes(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The fixture files: the bombs claim what their names say and are refused,
// the real pictures are measured at their size and pass.
TEST(PictureHeader, FixtureFiles)
{
    const std::filesystem::path pictures = std::filesystem::path(Q7N0_TEST_DATA) / "pictures";
    struct Case {
        const char *file;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"bomb_rle8_16000.bmp", 16000, 16000},
        {"bomb_rle8_23000.bmp", 23000, 23000},
        {"bomb_30000.jpg", 30000, 30000},
        {"grid.bmp", 6, 4},
        {"grid.gif", 6, 4},
        {"not_a_picture.bmp", 0, 0},
        {"empty.bmp", 0, 0},
    };
    for (const Case &c : cases) {
        const Bytes bytes = FileBytes(pictures / c.file);
        const PictureSize size = ReadPictureSize(bytes.data(), bytes.size());
        EXPECT_TRUE(size.width == c.width && size.height == c.height)
            << c.file << ": " << size.width << " x " << size.height;
        // Width alone can decide here because no row is taller than it is wide; a new row that is
        // must compare its height too.
        EXPECT_EQ(IsDecodablePictureSize(size), c.width > 0 && c.width <= SKIN_PICTURE_MAX_SIDE) << c.file;
    }
}

TEST(PictureHeader, DefaultSkinPicturesAreDecodable)
{
    // Counts the pictures checked, so that a folder without any fails the test instead of passing
    // with nothing measured.
    int seen = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(std::string(Q7N0_ASSETS_DIR) + "/skins")) {
        // The comparison is case-sensitive: a file ending in .BMP is passed over. Subfolders are
        // searched as well.
        if (entry.path().extension() != ".bmp")
            continue;
        const Bytes bytes = FileBytes(entry.path());
        const PictureSize size = ReadPictureSize(bytes.data(), bytes.size());
        EXPECT_TRUE(IsDecodablePictureSize(size)) << entry.path() << ": " << size.width << " x " << size.height;
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

} // namespace
