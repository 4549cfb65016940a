// The simulated device's files, read and written whole: its settings, the
// state it keeps and the image it stores.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The file's bytes, or nothing with `error` saying "cannot open" or "cannot read".
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path &path, std::string &error);

// Writes `bytes` over the file; false when they did not all reach it.
bool WriteWholeFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);
