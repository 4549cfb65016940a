// Text read through a buffer that grows until the text fits, against a fill
// that behaves as GetModuleFileNameW does: a text that does not fit is cut to
// the buffer's size, with no terminator, and that size is returned.
#include "growing_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

struct CuttingFill {
    std::string text;
    std::vector<std::size_t> capacities; // each call's buffer size

    std::size_t operator()(char *buffer, std::size_t capacity)
    {
        capacities.push_back(capacity);
        const std::size_t written = std::min(text.size(), capacity);
        text.copy(buffer, written);
        if (written < capacity)
            buffer[written] = '\0';
        return written;
    }
};

TEST(GrowingBuffer, TextOfAnyLengthUpToTheLimitComesWhole)
{
    struct Case {
        std::size_t length;
        std::vector<std::size_t> capacities;
    };
    const Case cases[] = {
        {1, {260}},
        {259, {260}},
        {260, {260, 520}}, // fills the buffer exactly: it may have been cut
        {261, {260, 520}},
        {5000, {260, 520, 1040, 2080, 4160, 8320}},
        {32767, {260, 520, 1040, 2080, 4160, 8320, 16640, 32768}}, // the limit is the last size tried
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        CuttingFill fill{std::string(c.length, 'p'), {}};
        const std::string text = TextOfGrowingBuffer<char>(std::ref(fill), 260, 32768);
        EXPECT_EQ(text, fill.text);
        EXPECT_EQ(fill.capacities, c.capacities);
    }
}

TEST(GrowingBuffer, NothingWhenTheTextDoesNotFitOrTheCallFails)
{
    CuttingFill tooLong{std::string(32768, 'p'), {}};
    EXPECT_EQ(TextOfGrowingBuffer<char>(std::ref(tooLong), 260, 32768), "");
    EXPECT_EQ(tooLong.capacities.back(), 32768u);

    CuttingFill failing{std::string(), {}};
    EXPECT_EQ(TextOfGrowingBuffer<char>(std::ref(failing), 260, 32768), "");
    EXPECT_EQ(failing.capacities.size(), 1u);
}

} // namespace
