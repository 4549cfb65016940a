// Text from a system call that fills a caller's buffer and cannot say how
// long the whole text is (GetModuleFileNameW): the call is made again with a
// larger buffer until the text fits, so a long path is never cut short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// Calls `fill(buffer, capacity)`, which returns the characters it wrote; a
// result of `capacity` or more means the text may have been cut. Doubles the
// capacity from `first` up to `limit`. Empty when `fill` fails (returns 0) or
// the text does not fit in `limit` characters.
template <typename Char, typename Fill>
std::basic_string<Char> TextOfGrowingBuffer(Fill fill, std::size_t first, std::size_t limit)
{
    std::basic_string<Char> text(std::max<std::size_t>(first, 1), Char{});
    for (;;) {
        const std::size_t length = fill(&text[0], text.size());
        if (length == 0)
            return {};
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        if (text.size() >= limit)
            return {};
        text.resize(std::min(text.size() * 2, limit));
    }
}
