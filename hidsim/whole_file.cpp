#include "whole_file.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include "new_file.h"

namespace {

// Names tried before giving up; each is new only if no one took it meanwhile.
constexpr int TEMPORARY_NAME_ATTEMPTS = 16;

// "<name>.<16 hex digits>.tmp" beside the file: random per process, counted
// within it, so that two writers of one file never share a temporary.
std::filesystem::path TemporaryNameBeside(const std::filesystem::path &path)
{
    static const uint64_t processPart = [] {
        std::random_device random;
        return (uint64_t{random()} << 32) ^ random();
    }();
    static std::atomic<uint64_t> counter{0};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(processPart + counter++));
    std::filesystem::path temporary = path;
    temporary += suffix;
    return temporary;
}

bool WriteFlushClose(std::FILE *file, const std::vector<uint8_t> &bytes)
{
    const bool written =
        (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) && FlushToDisk(file);
    return std::fclose(file) == 0 && written;
}

} // namespace

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path &path, std::string &error,
                                                  std::size_t maxBytes)
{
    // A folder or a device has no size to judge it by.
    std::error_code notRegular;
    std::ifstream file;
    if (std::filesystem::is_regular_file(path, notRegular))
        file.open(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        error = "cannot open";
        return std::nullopt;
    }
    // The size of the file we hold open, before a byte of it is read: a file
    // of any size costs no more memory than the limit.
    const std::streamoff size = file.tellg();
    if (size < 0 || !file.seekg(0)) {
        error = "cannot read";
        return std::nullopt;
    }
    if (static_cast<uintmax_t>(size) > maxBytes) {
        error = "too large: " + std::to_string(size) + " bytes, at most " + std::to_string(maxBytes);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(size));
    if (file.gcount() != size) {
        error = "cannot read";
        return std::nullopt;
    }
    return bytes;
}

bool ReplaceWholeFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::filesystem::path temporary;
    std::FILE *file = nullptr;
    for (int attempt = 0; file == nullptr && attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary = TemporaryNameBeside(path);
        file = CreateNewFile(temporary);
    }
    if (file == nullptr)
        return false;
    std::error_code error;
    const bool written = WriteFlushClose(file, bytes);
    if (written)
        std::filesystem::rename(temporary, path, error);
    if (written && !error)
        return true;
    // The file stays as it was; only our half-made copy goes.
    std::filesystem::remove(temporary, error);
    return false;
}
