/*
 * Cuts text from memory or a file into lines through one chunk-reading function. Next takes
 * characters from the buffer and calls Fill whenever it runs out; a chunk of 0 bytes ends the
 * text.
 */
#include "text_lines.h"

namespace {
constexpr size_t CHUNK_BYTES = 4096;
}

ReadChunk ChunksOf(std::string_view text)
{
    // The lambda is mutable because it shortens its own copy of the view by what each call hands
    // out.
    return [text](char *buffer, size_t capacity) mutable {
        const size_t count = text.copy(buffer, capacity);
        text.remove_prefix(count);
        return count;
    };
}

ReadChunk ChunksOf(std::FILE *file)
{
    return [file](char *buffer, size_t capacity) { return std::fread(buffer, 1, capacity, file); };
}

TextLines::TextLines(ReadChunk read, size_t keepLimit)
    : read_(std::move(read)), keepLimit_(keepLimit), buffer_(CHUNK_BYTES, '\0')
{}

bool TextLines::Fill()
{
    position_ = 0;
    end_ = read_(&buffer_[0], buffer_.size());
    return end_ != 0;
}

bool TextLines::Next(std::string &text, size_t &length)
{
    text.clear();
    length = 0;
    bool sawAny = false;
    bool pendingReturn = false;
    auto append = [&](char c) {
        ++length;
        if (text.size() < keepLimit_)
            text.push_back(c);
    };
    for (;;) {
        if (position_ == end_ && !Fill()) {
            if (pendingReturn)
                append('\r');
            return sawAny;
        }
        const char c = buffer_[position_++];
        sawAny = true;
        if (c == '\n')
            return true;
        // A carriage return is held back until the next character, even across chunks, and dropped
        // only before a line feed: "A\r\r\n" gives "A\r", length 2.
        if (pendingReturn)
            append('\r');
        pendingReturn = c == '\r';
        if (!pendingReturn)
            append(c);
    }
}
