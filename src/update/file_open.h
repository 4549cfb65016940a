// Opening a file named by a UTF-16 path for binary reading: _wfopen on
// Windows, the UTF-8 form of the path elsewhere.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Null when the file cannot be opened.
FileHandle OpenForReading(const std::u16string &path);
