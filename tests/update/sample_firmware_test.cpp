// The sample firmware in assets/: the updater's check accepts it, and the
// simulated device, once it holds the image, reports a version other than
// the one it starts with, so that an update shows on screen.
#include "firmware_check.h"
#include "q7n0_model.h"

#include "test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SampleFirmware, PassesTheCheckAndCarriesANewVersion)
{
    const std::string path = Q7N0_ASSETS_DIR "/VexlorQ7N0.hex";
    const CheckedFirmwareImage checked = ReadFirmwareFile(Utf8ToUtf16(path));
    ASSERT_EQ(checked.status, FirmwareFileStatus::Valid);
    EXPECT_GT(checked.image.size, 25000u);
    EXPECT_LT(checked.image.size, 27000u);

    const std::vector<uint8_t> image(checked.image.bytes.begin(), checked.image.bytes.begin() + checked.image.size);
    const auto version = VersionInImage(image);
    ASSERT_TRUE(version.has_value());
    const FirmwareVersion startVersion = SimSettings{}.version;
    EXPECT_EQ(version->major, 1);
    EXPECT_EQ(version->minor, 1);
    EXPECT_FALSE(version->major == startVersion.major && version->minor == startVersion.minor);
}

} // namespace
