/*
 * Turns a device's state into checksummed bytes and back, and carries it between the file, the
 * start settings and the running model. Encoding lays down header, image and a CRC over both.
 * Decoding checks size and checksum before it believes the mode or the image flag.
 * RestoreDeviceState applies a decoded state to the settings, and each active Keep rewrites the
 * whole file. A result with neither state nor error means that there was no file.
 */
#include "device_state_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "whole_file.h"

namespace {

constexpr std::array<uint8_t, 8> MAGIC = {'Q', '7', 'N', '0', 'S', 'T', 'A', 'T'};
constexpr uint8_t FORMAT_VERSION = 1;
static_assert(STATE_FILE_HEADER_BYTES == MAGIC.size() + 5 + 4, "the header's fields and its size disagree");
// The offsets follow from the eight magic bytes: format version at 8, mode at 9, major and minor
// at 10 and 11, image flag at 12, length at 13 to 16. The image therefore starts at 17.
constexpr std::size_t MODE_AT = MAGIC.size() + 1;
constexpr std::size_t IMAGE_FLAG_AT = MODE_AT + 3;
constexpr std::size_t IMAGE_LENGTH_AT = IMAGE_FLAG_AT + 1;

// Lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00.
void PutLittleEndian(std::vector<uint8_t> &bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// The caller must have checked that four bytes exist from `at`. Each byte is widened before its
// shift, since a plain uint8_t becomes an int, which a high byte shifted by 24 can overflow.
uint32_t GetLittleEndian(const std::vector<uint8_t> &bytes, std::size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::string Hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

DecodedDeviceState Damaged(std::string what) { return {std::nullopt, std::move(what)}; }

} // namespace

// The reflected IEEE 802.3 polynomial, bit by bit: a state file is small.
uint32_t Crc32(const uint8_t *bytes, std::size_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t index = 0; index < count; ++index) {
        crc ^= bytes[index];
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<uint8_t> EncodeDeviceState(const DeviceState &state)
{
    std::vector<uint8_t> bytes(MAGIC.begin(), MAGIC.end());
    const std::vector<uint8_t> none;
    // Both choices are const vectors, so this refers to the state's own image without a copy.
    const std::vector<uint8_t> &image = state.storedImage ? *state.storedImage : none;
    bytes.push_back(FORMAT_VERSION);
    bytes.push_back(state.mode == DeviceMode::Application ? 0 : 1);
    bytes.push_back(state.applicationVersion.major);
    bytes.push_back(state.applicationVersion.minor);
    // The flag tells a stored image of zero bytes from no image; the length is 0 for both.
    bytes.push_back(state.storedImage ? 1 : 0);
    PutLittleEndian(bytes, static_cast<uint32_t>(image.size()));
    bytes.insert(bytes.end(), image.begin(), image.end());
    // The checksum is computed before its own bytes are appended, so it covers everything ahead of
    // it, magic included.
    PutLittleEndian(bytes, Crc32(bytes.data(), bytes.size()));
    return bytes;
}

DecodedDeviceState DecodeDeviceState(const std::vector<uint8_t> &bytes)
{
    // The shortest file is 17 + 4 = 21 bytes; past this check the header's fixed offsets can be
    // read.
    if (bytes.size() < STATE_FILE_HEADER_BYTES + STATE_FILE_CHECKSUM_BYTES)
        return Damaged("truncated: " + std::to_string(bytes.size()) + " bytes, a state file has at least " +
                       std::to_string(STATE_FILE_HEADER_BYTES + STATE_FILE_CHECKSUM_BYTES));
    if (!std::equal(MAGIC.begin(), MAGIC.end(), bytes.begin()))
        return Damaged("bad magic: not a state file");
    if (bytes[MAGIC.size()] != FORMAT_VERSION)
        return Damaged("format version " + std::to_string(bytes[MAGIC.size()]) + ", only " +
                       std::to_string(FORMAT_VERSION) + " is read");
    const uint32_t imageLength = GetLittleEndian(bytes, IMAGE_LENGTH_AT);
    // Bounded before it enters the sum below, so a damaged length cannot make that sum wrap.
    if (imageLength > STATE_FILE_MAX_IMAGE)
        return Damaged("image length " + std::to_string(imageLength) + ", at most " +
                       std::to_string(STATE_FILE_MAX_IMAGE));
    const std::size_t expected = STATE_FILE_HEADER_BYTES + imageLength + STATE_FILE_CHECKSUM_BYTES;
    if (bytes.size() < expected)
        return Damaged("truncated: " + std::to_string(bytes.size()) + " bytes, expected " + std::to_string(expected) +
                       " for an image of " + std::to_string(imageLength));
    if (bytes.size() > expected)
        return Damaged("wrong length: " + std::to_string(bytes.size()) + " bytes, expected " +
                       std::to_string(expected) + " for an image of " + std::to_string(imageLength));
    // With an image of 100 bytes the file has 121, and the checksum starts at 117.
    const std::size_t checksumAt = expected - STATE_FILE_CHECKSUM_BYTES;
    const uint32_t stored = GetLittleEndian(bytes, checksumAt);
    const uint32_t computed = Crc32(bytes.data(), checksumAt);
    if (stored != computed)
        return Damaged("bad checksum: " + Hex8(stored) + ", the contents give " + Hex8(computed));

    DeviceState state;
    const uint8_t mode = bytes[MODE_AT];
    if (mode > 1)
        return Damaged("unknown mode " + std::to_string(mode));
    state.mode = mode == 0 ? DeviceMode::Application : DeviceMode::Update;
    state.applicationVersion = {bytes[MODE_AT + 1], bytes[MODE_AT + 2]};
    const uint8_t hasImage = bytes[IMAGE_FLAG_AT];
    // Flag 1 with length 0 is accepted as an empty stored image; flag 0 with a length contradicts
    // itself.
    if (hasImage > 1 || (hasImage == 0 && imageLength != 0))
        return Damaged("bad image flag " + std::to_string(hasImage) + " for an image of " +
                       std::to_string(imageLength));
    if (hasImage == 1)
        state.storedImage.emplace(bytes.begin() + STATE_FILE_HEADER_BYTES, bytes.begin() + checksumAt);
    return {state, {}};
}

DecodedDeviceState ReadDeviceStateFile(const std::filesystem::path &path)
{
    std::error_code missing;
    // The error_code overload keeps `exists` from throwing.
    if (path.empty() || !std::filesystem::exists(path, missing))
        return {};
    std::string error;
    const auto bytes = ReadWholeFile(path, error, STATE_FILE_MAX_BYTES);
    if (!bytes)
        return Damaged(error);
    return DecodeDeviceState(*bytes);
}

void RestoreDeviceState(SettingsParse &settings)
{
    SimSettings &s = settings.settings;
    const DecodedDeviceState decoded = ReadDeviceStateFile(s.statePath);
    if (!decoded.state && decoded.error.empty())
        return; // the device's first run: it starts as the settings say
    if (!decoded.state) {
        settings.errors.push_back("state file " + s.statePath.u8string() + ": " + decoded.error +
                                  "; the device starts as the settings say");
        return;
    }
    s.startMode = decoded.state->mode;
    s.version = decoded.state->applicationVersion;
    // Assigned even when the state holds no image, which then removes one the settings named.
    s.startImage = decoded.state->storedImage;
}

DeviceStateFile::DeviceStateFile(std::filesystem::path path, SimLog &log, bool active)
    : path_(std::move(path)), log_(log), active_(active)
{}

// A failed write shows only in the log line; the caller is not told and the model carries on.
void DeviceStateFile::Keep(const DeviceState &state)
{
    if (path_.empty() || !active_)
        return;
    const bool written = ReplaceWholeFile(path_, EncodeDeviceState(state));
    std::ostringstream line;
    // The int casts print numbers; a uint8_t would go out as a character.
    line << "state mode=" << ModeName(state.mode) << " version=" << int(state.applicationVersion.major) << '.'
         << int(state.applicationVersion.minor) << " image=";
    if (state.storedImage)
        line << state.storedImage->size();
    else
        line << '-';
    line << " file=" << (written ? "written" : "failed");
    log_.Write(line.str());
}
