// The simulated device's state file: damaged files are reported and leave the
// settings' defaults, a kept state carries the device into its next run, and
// every change of the device's state reaches the file.
#include "model_test_support.h"
#include "work_files.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "device_state_file.h"

namespace {

// The folder of these tests' files, under the temporary folder.
constexpr const char *STATE_FILE_TESTS = "hidsim_state_file_test";

// Where the fields of a state file lie (README.md, "The state file").
constexpr std::size_t FORMAT_AT = 8, MODE_AT = 9, IMAGE_FLAG_AT = 12, IMAGE_LENGTH_AT = 13, TRANSFERS_AT = 25,
                      HEADER_REFUSED_AT = 26, IMAGE_AT = 27;

// A settings file in `folder` that names the state file "state.bin" beside it.
std::filesystem::path WriteSettings(const std::filesystem::path &folder, const std::string &extra = {})
{
    const auto path = folder / "device.ini";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is returned. `extra` goes last and may repeat a key written above it.
    std::ofstream(path) << "start_mode = update\nversion = 2.5\nstate = state.bin\n" << extra;
    return path;
}

// Puts a fresh checksum at the end, for damage that a checksum would not catch.
void Reseal(std::vector<uint8_t> &bytes)
{
    // The checksum covers everything but the last four bytes, where it is stored low byte first:
    // 0xCBF43926 would lie there as 26 39 F4 CB. The buffer must hold at least those four bytes,
    // or the subtraction wraps.
    const uint32_t crc = Crc32(bytes.data(), bytes.size() - 4);
    for (std::size_t index = 0; index < 4; ++index)
        bytes[bytes.size() - 4 + index] = static_cast<uint8_t>(crc >> (8 * index));
}

// `spent` is left as DeviceState sets it up, so tests about fault counts fill it in themselves.
DeviceState StateWithImage(std::size_t size)
{
    DeviceState state;
    state.mode = DeviceMode::Application;
    state.applicationVersion = {3, 1};
    state.storedImage = MakeImage(size, {3, 1});
    return state;
}

// Records every state the model reports.
class RecordingKeeper final : public DeviceStateKeeper {
public:
    // Stores a copy, so each recorded state stays as it was when reported, and the vector's size
    // counts the reports.
    void Keep(const DeviceState &state) override { states.push_back(state); }
    std::vector<DeviceState> states;
};

// Compares field by field, so a failure names the field that differs. A field added to DeviceState
// has to be added here too, or the tests that use this would not notice its loss.
void ExpectSameState(const DeviceState &actual, const DeviceState &expected)
{
    EXPECT_EQ(actual.mode, expected.mode);
    EXPECT_EQ(actual.applicationVersion.major, expected.applicationVersion.major);
    EXPECT_EQ(actual.applicationVersion.minor, expected.applicationVersion.minor);
    EXPECT_EQ(actual.storedImage, expected.storedImage);
    EXPECT_EQ(actual.spent.enterUpdateRefusals, expected.spent.enterUpdateRefusals);
    EXPECT_EQ(actual.spent.headerRefused, expected.spent.headerRefused);
    EXPECT_EQ(actual.spent.transfers, expected.spent.transfers);
    EXPECT_EQ(actual.spent.silentQueries, expected.spent.silentQueries);
}

TEST(DeviceStateFile, ChecksumIsTheStandardCrc32)
{
    const std::string check = "123456789";
    // 0xCBF43926 is the published check value of CRC-32 for these nine digits. Zero bytes give 0,
    // and the null pointer must not be read then.
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t *>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(DeviceStateFile, EncodesAndDecodesEveryState)
{
    DeviceState nothingStored;
    nothingStored.mode = DeviceMode::Update;
    nothingStored.applicationVersion = {1, 0};
    DeviceState emptyImage = nothingStored;
    // Differs from the state before it only in having an image of no bytes instead of none set;
    // the file must keep the two apart.
    emptyImage.storedImage = std::vector<uint8_t>{};
    DeviceState faultsSpent = StateWithImage(300);
    // The values sit at the edges: a full 32-bit count, 2 as the highest transfer count that
    // decodes, and a count of four different bytes, so that bytes lost or swapped on one side show
    // up. The 0xFFFF image below is likewise the longest allowed.
    faultsSpent.spent = {0xFFFFFFFFu, true, 2, 0x01020304u};
    for (const DeviceState &state :
         {nothingStored, emptyImage, StateWithImage(300), StateWithImage(0xFFFF), faultsSpent}) {
        const auto decoded = DecodeDeviceState(EncodeDeviceState(state));
        ASSERT_TRUE(decoded.state.has_value()) << decoded.error;
        ExpectSameState(*decoded.state, state);
    }
}

TEST(DeviceStateFile, DamagedFilesAreReportedAndTheSettingsHold)
{
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> damage;
        std::string error;
    };
    // The file is 27 bytes of header, 300 of image and 4 of checksum, 331 in all; the lengths in
    // the expected errors follow from this. With no image bytes, 31 remain.
    const auto original = EncodeDeviceState(StateWithImage(300));
    // Not resealed, so that the checksum is what catches it.
    const auto flipImageByte = [](std::vector<uint8_t> &b) { b[IMAGE_AT + 5] ^= 0x40; };
    // A field set to `value`, with the checksum made right again.
    const auto resealedWith = [](std::size_t at, uint8_t value) {
        // The inner lambda outlives this call, so it captures both parameters by value. Resealing
        // gets the damage past the checksum, so the check of the field itself has to report it.
        return [at, value](std::vector<uint8_t> &b) {
            b[at] = value;
            Reseal(b);
        };
    };
    // A damaged copy made beforehand, because the expected message quotes the checksum that the
    // flipped contents give.
    auto flipped = original;
    flipImageByte(flipped);
    const auto hex = [](uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
        return std::string(text);
    };
    // The cases with a wrong magic, format or image length are not resealed and still expect their
    // own error, so those checks must come before the checksum. The largest size is 31 + 65535 =
    // 65566 bytes.
    const Case cases[] = {
        {"empty", [](auto &b) { b.clear(); }, "truncated: 0 bytes, a state file has at least 31"},
        {"cut in the header", [](auto &b) { b.resize(10); }, "truncated: 10 bytes, a state file has at least 31"},
        {"cut in the image", [](auto &b) { b.resize(b.size() - 100); },
         "truncated: 231 bytes, expected 331 for an image of 300"},
        {"bad magic", [](auto &b) { b[0] = 'X'; }, "bad magic: not a state file"},
        {"newer format", [](auto &b) { b[FORMAT_AT] = 3; }, "format version 3, only 2 is read"},
        {"format without fault counts", [](auto &b) { b[FORMAT_AT] = 1; }, "format version 1, only 2 is read"},
        {"a byte too many", [](auto &b) { b.push_back(0); },
         "wrong length: 332 bytes, expected 331 for an image of 300"},
        {"longer than any state file", [](auto &b) { b.resize(STATE_FILE_MAX_BYTES + 1); },
         "too large: 65567 bytes, at most 65566"},
        {"huge image length",
         [](auto &b) {
             // The length is little-endian, so its third byte counts in units of 65536. The file's
             // size no longer fits this length either, but the limit is reported first.
             b[IMAGE_LENGTH_AT + 2] = 1; // 65536 + 300
         },
         "image length 65836, at most 65535"},
        {"flipped image byte", flipImageByte,
         "bad checksum: " + hex(Crc32(original.data(), original.size() - 4)) + ", the contents give " +
             hex(Crc32(flipped.data(), flipped.size() - 4))},
        {"unknown mode", resealedWith(MODE_AT, 7), "unknown mode 7"},
        {"image flag off with an image", resealedWith(IMAGE_FLAG_AT, 0),
         "bad image flag 0 for an image of 300"},
        {"transfers counted past 2", resealedWith(TRANSFERS_AT, 3),
         "bad fault counts: transfers 3, header refused 0"},
        {"header refused neither 0 nor 1", resealedWith(HEADER_REFUSED_AT, 2),
         "bad fault counts: transfers 0, header refused 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = WorkFolder(STATE_FILE_TESTS, "damaged");
        auto bytes = original;
        c.damage(bytes);
        WriteBytes(folder / "state.bin", bytes);

        const SettingsParse parse = LoadSimSettings(WriteSettings(folder));
        // Asserted, since the next line reads the first error.
        ASSERT_EQ(parse.errors.size(), 1u);
        EXPECT_EQ(parse.errors[0], "state file " + (folder / "state.bin").u8string() + ": " + c.error +
                                       "; the device starts as the settings say");
        // The state file held application mode, version 3.1 and an image, while the settings say
        // update and 2.5. These values therefore show that nothing of the damaged state was taken
        // over.
        EXPECT_EQ(parse.settings.startMode, DeviceMode::Update);
        EXPECT_EQ(parse.settings.version.major, 2);
        EXPECT_EQ(parse.settings.version.minor, 5);
        EXPECT_FALSE(parse.settings.startImage.has_value());
        // The damaged file is left for the next change to replace, not mended.
        EXPECT_EQ(ReadBytes(folder / "state.bin"), bytes);
    }
}

TEST(DeviceStateFile, NoStateFileYetStartsFromTheSettingsQuietly)
{
    const auto folder = WorkFolder(STATE_FILE_TESTS, "first-run");
    const SettingsParse parse = LoadSimSettings(WriteSettings(folder));
    // A missing file is a normal first run, unlike an empty one, which is reported as truncated.
    EXPECT_TRUE(parse.errors.empty());
    // The settings give only a file name, which is resolved against their own folder.
    EXPECT_EQ(parse.settings.statePath, folder / "state.bin");
    EXPECT_EQ(parse.settings.startMode, DeviceMode::Update);
    EXPECT_FALSE(parse.settings.startImage.has_value());
}

// The device of one run stores an image and starts it; the next run's device
// starts from the state file with that image, its version and its mode.
TEST(DeviceStateFile, StateOfOneRunStartsTheNext)
{
    const auto folder = WorkFolder(STATE_FILE_TESTS, "round-trip");
    const auto settingsPath = WriteSettings(folder, "leave_ms = 100\ncollection_gap_ms = 10\nabsent_ms = 1000\n");
    // Version 4.2 differs from the 2.5 in the settings, so the version answered at the end can
    // only have come through the state file.
    const auto image = MakeImage(600, {4, 2});
    {
        const SettingsParse parse = LoadSimSettings(settingsPath);
        SimLog log(folder / "sim.log", std::chrono::steady_clock::now());
        // Declared before the device, which is given a pointer to it, and so destroyed after it.
        // The end of the block ends the first run.
        DeviceStateFile file(parse.settings.statePath, log);
        DeviceDriver device(parse.settings, &file);
        device.SendImage(image);
        device.Send(Command(3));
        // Leaving, the gap, the absence and the second gap take 100 + 10 + 1000 + 10 = 1120 ms,
        // within these two seconds.
        device.Wait(2s);
        ASSERT_EQ(device.model.Mode(), DeviceMode::Application);
    }
    const SettingsParse next = LoadSimSettings(settingsPath);
    EXPECT_TRUE(next.errors.empty());
    // No keeper is passed, so this run starts from the state file without writing to it. The
    // settings still say update mode, and the kept mode wins.
    DeviceDriver device(next.settings);
    EXPECT_EQ(device.model.Mode(), DeviceMode::Application);
    EXPECT_EQ(device.QueryVersion(), (Report{7, 4, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(device.model.StoredImage(), image);
}

// Killed in the middle of the transfer: the next run's device waits in update
// mode with nothing stored, and answers no version query.
TEST(DeviceStateFile, TransferCutShortLeavesUpdateModeWithNothingStored)
{
    const auto folder = WorkFolder(STATE_FILE_TESTS, "cut-short");
    const auto settingsPath = WriteSettings(folder, "start_mode = application\n");
    {
        const SettingsParse parse = LoadSimSettings(settingsPath);
        SimLog log(folder / "sim.log", std::chrono::steady_clock::now());
        DeviceStateFile file(parse.settings.statePath, log);
        DeviceDriver device(parse.settings, &file);
        device.Send(Command(0x30));
        device.Wait(3s);
        // 800 is 0x0320, so the header carries 03 and 20. The 20 packets of 8 bytes below bring
        // only 160 of the announced bytes, and the block ends with the transfer open.
        const auto size = 800;
        device.Send(Command(0x32, size >> 8, size & 0xFF));
        const std::array<uint8_t, 8> packet{1, 2, 3, 4, 5, 6, 7, 8};
        for (int index = 0; index < 20; ++index)
            ASSERT_EQ(device.model.WriteData(device.DataId(), packet.data(), device.now), ReportOutcome::Accepted);
    }
    const SettingsParse next = LoadSimSettings(settingsPath);
    EXPECT_TRUE(next.errors.empty());
    DeviceDriver device(next.settings);
    EXPECT_EQ(device.model.Mode(), DeviceMode::Update);
    // The query comes back unchanged, which is how the device shows that it has no version to
    // tell.
    EXPECT_EQ(device.QueryVersion(), Command(0x80));
    device.Send(Command(3));
    device.Wait(3s);
    // With no image to run, command 3 brings the device back in update mode.
    EXPECT_EQ(device.TakeEvents(), "-C -D update +C +D");
}

// Each mode change and each stored image is kept, nothing else; the file
// holds the latest, and the log says each write.
TEST(DeviceStateFile, EveryChangeIsWritten)
{
    const auto folder = WorkFolder(STATE_FILE_TESTS, "every-change");
    SimLog log(folder / "sim.log", std::chrono::steady_clock::now());
    DeviceStateFile file(folder / "state.bin", log);
    // The device takes a single keeper, so this one passes each state on to two. It holds
    // references only, and both keepers must outlive it.
    struct Both final : DeviceStateKeeper {
        Both(DeviceStateKeeper &a, DeviceStateKeeper &b) : first(a), second(b) {}
        void Keep(const DeviceState &state) override
        {
            first.Keep(state);
            second.Keep(state);
        }
        DeviceStateKeeper &first;
        DeviceStateKeeper &second;
    };
    RecordingKeeper recorder;
    Both both(recorder, file);
    DeviceDriver device(TestSettings(), &both);
    const auto image = MakeImage(400, {2, 0});

    // A failed ASSERT returns from this lambda only, which is why it returns nothing; the test
    // itself goes on.
    const auto fileHolds = [&](const DeviceState &expected) {
        const auto decoded = DecodeDeviceState(ReadBytes(folder / "state.bin"));
        ASSERT_TRUE(decoded.state.has_value()) << decoded.error;
        ExpectSameState(*decoded.state, expected);
    };
    // A version query changes no state, so nothing is reported and the file does not exist yet.
    device.QueryVersion();
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "state.bin"));

    device.Send(Command(0x30));
    device.Wait(3s);
    // Leaving, restarting and coming back add up to one report, not one for each step.
    ASSERT_EQ(recorder.states.size(), 1u);
    DeviceState expected;
    expected.mode = DeviceMode::Update;
    expected.applicationVersion = {1, 4};
    ExpectSameState(recorder.states.back(), expected);
    fileHolds(expected);

    device.SendImage(image);
    // The header and all the data packets add a single report. The application version stays 1.4
    // although the stored image is 2.0; it changes only when the device restarts into that image.
    ASSERT_EQ(recorder.states.size(), 2u);
    expected.storedImage = image;
    expected.spent.transfers = 1; // kept with the image: no first-transfer fault asked for it at the header
    ExpectSameState(recorder.states.back(), expected);
    fileHolds(expected);

    device.Send(Command(3));
    device.Wait(3s);
    ASSERT_EQ(recorder.states.size(), 3u);
    expected.mode = DeviceMode::Application;
    expected.applicationVersion = {2, 0};
    ExpectSameState(recorder.states.back(), expected);
    fileHolds(expected);
    ExpectSameState(device.model.State(), expected);

    // Every temporary was renamed over the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
    // The log object is still open here, so its lines must have reached the file already.
    std::ifstream lines(folder / "sim.log");
    std::vector<std::string> written;
    // Drops everything up to the first space. In a line without one, npos + 1 wraps to 0 and the
    // whole line is kept.
    for (std::string line; std::getline(lines, line);)
        written.push_back(line.substr(line.find(' ') + 1));
    // One line for each recorded state, in order; `-` stands for no image, a number for its size
    // in bytes.
    EXPECT_EQ(written, (std::vector<std::string>{"state mode=update version=1.4 image=- file=written",
                                                 "state mode=update version=1.4 image=400 file=written",
                                                 "state mode=application version=2.0 image=400 file=written"}));
}

TEST(DeviceStateFile, FailedWriteIsLoggedAndKeepsTheOldFile)
{
    const auto folder = WorkFolder(STATE_FILE_TESTS, "unwritable");
    SimLog log(folder / "sim.log", std::chrono::steady_clock::now());
    // A folder where the file should be: the rename over it fails.
    std::filesystem::create_directories(folder / "state.bin" / "inside");
    DeviceStateFile file(folder / "state.bin", log);
    file.Keep(StateWithImage(10));
    // What stood at the path before is untouched by the failed write.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "state.bin" / "inside"));
    // Our temporary went; only the folder and the log remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
    std::ifstream lines(folder / "sim.log");
    std::string line;
    std::getline(lines, line);
    // The line names the state that was to be written, here the 10-byte image, and only its last
    // field tells that it did not reach the file.
    EXPECT_EQ(line.substr(line.find(' ') + 1), "state mode=application version=3.1 image=10 file=failed");
}

} // namespace
