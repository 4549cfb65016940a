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

// Opens path for appending bytes, making the file when it is missing. Empty
// on failure, with the reason left for LastErrorText.
FileHandle OpenForAppending(const std::u16string &path);

// Both paths name one existing file, whatever links or spellings lead there.
bool SameFile(const std::u16string &first, const std::u16string &second);

// A file on a disk, as opposed to a device, a pipe or a console, whose
// reading may never end.
bool IsRegularFile(std::FILE *file);

// The system's one-line text for the error of the last failed system or
// file call; empty when the system has no text for it.
std::u16string LastErrorText();
