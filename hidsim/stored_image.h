// What the simulated device does with an image once it has all of it: the
// image file holds exactly the last image stored, and the log says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "sim_log.h"

// Replaces `file` (none when empty) by the image's bytes, through a temporary
// file renamed over it, never rewriting it in place: a reader that holds the
// last image open keeps it whole. Writes the
// "store size= version= [file=written/failed]" line.
void StoreImage(const std::vector<uint8_t> &image, const std::filesystem::path &file, SimLog &log);
