// Hands the device's answer to a query over from the input-report reader to
// the caller of ordinal 6.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// One collection's input reports are read by one reader thread; the version
// reply that ordinal 6 returns is the first report that came after the query
// was written. A wait for it is bounded, and the report is copied out by the
// waiting caller itself, so nothing writes into a caller's buffer after its
// call has returned.
class ReplySlot {
public:
    // A query goes out now: reports that came before it are no answer to it.
    void NoteQuerySent();
    // Called by the reader for every input report.
    void Deliver(const uint8_t *report, std::size_t length);
    // The first report since the last query, waiting at most `timeout` for it.
    std::optional<std::vector<uint8_t>> TakeReply(std::chrono::milliseconds timeout);
    // The collection is going away: waiters return at once without a reply.
    void Close();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::vector<uint8_t>> reply_;
    bool closed_ = false;
};
