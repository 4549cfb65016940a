// Splits single-byte text into lines the way a text-mode read does: a line
// ends at a line feed, and a carriage return right before it is dropped.
// Reads in chunks, so a file is never held whole in memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// Fills up to `capacity` bytes; 0 at the end of the text (or on a read error).
using ReadChunk = std::function<size_t(char *buffer, size_t capacity)>;

// Chunks of text held in memory (which must outlive the reads).
ReadChunk ChunksOf(std::string_view text);
// Chunks of an open file; a read error ends the text like its end does, and
// std::ferror tells them apart afterwards.
ReadChunk ChunksOf(std::FILE *file);

class TextLines {
public:
    // Lines longer than `keepLimit` characters are measured in full but only
    // their first `keepLimit` characters are kept.
    TextLines(ReadChunk read, size_t keepLimit);

    // The next line without its line end, and its full length. False once the
    // text has ended; a text that ends in a line feed has no empty line after it.
    bool Next(std::string &text, size_t &length);

private:
    bool Fill();

    ReadChunk read_;
    size_t keepLimit_;
    std::string buffer_;
    size_t position_ = 0;
    size_t end_ = 0;
};
