// Handing a reply from the reader thread to ordinal 6.
#include <gtest/gtest.h>

#include <thread>

#include "reply_slot.h"

namespace {

using namespace std::chrono_literals;

TEST(ReplySlot, TakesTheFirstReportAfterTheQuery)
{
    ReplySlot slot;
    const uint8_t stale[3] = {7, 1, 1};
    const uint8_t first[3] = {7, 2, 0};
    const uint8_t second[3] = {7, 3, 0};
    // Arrives before the query is noted, so the 7, 2, 0 expected below proves that an earlier
    // report never passes for the reply.
    slot.Deliver(stale, 3);
    slot.NoteQuerySent();
    slot.Deliver(first, 3);
    // Neither replaces the first report nor queues behind it: the second take finds nothing.
    slot.Deliver(second, 3);
    EXPECT_EQ(slot.TakeReply(0ms), (std::vector<uint8_t>{7, 2, 0}));
    EXPECT_FALSE(slot.TakeReply(0ms).has_value()); // taken once
}

TEST(ReplySlot, WaitsForAReplyFromAnotherThreadWithinItsBound)
{
    ReplySlot slot;
    slot.NoteQuerySent();
    std::thread reader([&] {
        std::this_thread::sleep_for(20ms);
        const uint8_t reply[2] = {7, 4};
        slot.Deliver(reply, 2);
    });
    // Ten seconds is only the ceiling; delivery after about 20 ms ends the wait.
    EXPECT_EQ(slot.TakeReply(10s), (std::vector<uint8_t>{7, 4}));
    reader.join();
    EXPECT_FALSE(slot.TakeReply(10ms).has_value());
}

TEST(ReplySlot, ClosingReleasesAWaiter)
{
    ReplySlot slot;
    std::thread closer([&] {
        std::this_thread::sleep_for(20ms);
        slot.Close();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(slot.TakeReply(60s).has_value());
    // Half the 60 s timeout, so a wait that merely ran out cannot pass for one ended by Close.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    closer.join();
}

} // namespace
