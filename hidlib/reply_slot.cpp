/*
 * Holds at most one report between a reader thread and a waiting caller, under a mutex and a
 * condition variable.
 */
#include "reply_slot.h"

void ReplySlot::NoteQuerySent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    reply_.reset();
}

void ReplySlot::Deliver(const uint8_t *report, std::size_t length)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first report after a query is kept; later ones are dropped until it is taken or
        // another query goes out.
        if (reply_)
            return;
        reply_.emplace(report, report + length);
    }
    changed_.notify_all();
}

std::optional<std::vector<uint8_t>> ReplySlot::TakeReply(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return reply_.has_value() || closed_; });
    std::optional<std::vector<uint8_t>> reply;
    reply.swap(reply_);
    return reply;
}

void ReplySlot::Close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}
