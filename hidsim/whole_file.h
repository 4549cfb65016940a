// The simulated device's files, read and written whole: its settings, the
// state it keeps and the image it stores.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The file's bytes, or nothing with `error` saying "cannot open", "cannot
// read", or "too large: N bytes, at most M" when it is longer than
// `maxBytes`, which is judged from its size before anything is read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path &path, std::string &error,
                                                  std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Replaces the file by `bytes`: they go to a new file of a unique name beside
// it, flushed to the disk, then renamed over it, so that a reader, a process
// killed mid-write or another writer never finds the file half written.
// False, with the old file left as it was, when any step fails.
bool ReplaceWholeFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);
