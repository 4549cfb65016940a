// Opening a file named by a UTF-16 path for reading bytes, and the system's
// text for the last failed file call.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens path for reading bytes while other programs may still read and write
// it. Refuses a path with a NUL inside and a folder. Empty on failure, with
// the reason left for LastErrorText.
FileHandle OpenForReading(const std::u16string &path);

// The system's one-line text for the error of the last failed system or
// file call; empty when the system has no text for it.
std::u16string LastErrorText();
