// A file made for one write, which no one else can be writing at the same
// time, and a flush that reaches the disk: the two steps of replacing a file
// whole that the C++ library leaves to the platform.
#pragma once

#include <cstdio>
#include <filesystem>

// A new file opened for binary writing; null when the name exists already or
// the file cannot be made.
std::FILE *CreateNewFile(const std::filesystem::path &path);

// Pushes what the C library and the system hold of `file` to the disk.
bool FlushToDisk(std::FILE *file);
