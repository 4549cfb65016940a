/*
 * Imitates a window's message loop with one thread, a queue and a table of timers. ThreadMain
 * takes the queue in order and looks at the timers only when it is empty. mutex_ guards the queue,
 * the timers and the stopping flag, and is released while a handler or job runs, so that these may
 * call back into the loop. Both the loop and the callers of Run wait on changed_, which is why it
 * is signalled with notify_all.
 */
#include "host_loop.h"

#include "boundary_guard.h"

#include <algorithm>
#include <system_error>

HostLoop::HostLoop(Handlers handlers) : handlers_(std::move(handlers))
{
    try {
        thread_ = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error &) {
        return; // no thread: Started() says so, and nothing is ever queued
    }
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
}

HostLoop::~HostLoop() { Stop(); }

void HostLoop::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that the loop cannot miss it between its test and its wait. A
        // second Stop, such as the destructor's, finds the thread already joined.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void HostLoop::Queue(const Item &item)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || !started_)
            return;
        queue_.push_back(item);
    }
    changed_.notify_all();
}

void HostLoop::Post(uint32_t message, uintptr_t wParam, uintptr_t lParam)
{
    Item item;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    Queue(item);
}

// The item points to `job` and to `done` on this stack; both outlive it because the wait ends only
// once the job has run.
void HostLoop::Run(const std::function<void()> &job)
{
    bool done = false;
    Item item;
    item.kind = Item::Kind::Job;
    item.job = &job;
    item.done = &done;
    std::unique_lock<std::mutex> lock(mutex_);
    // The loop's own thread would wait for itself, so the job runs here, ahead of what is queued.
    // The lock goes first: the job may call Post, which takes the same mutex.
    if (std::this_thread::get_id() == loopThread_) {
        lock.unlock();
        Guarded("host job", job);
        return;
    }
    // Tested under the same lock as the push, so a job that gets in is run before the loop ends;
    // one that comes too late returns without having run.
    if (stopping_ || !started_)
        return;
    queue_.push_back(item);
    changed_.notify_all();
    changed_.wait(lock, [&done] { return done; });
}

void HostLoop::ArmTimer(uint32_t timerId, uint32_t milliseconds)
{
    const auto period = std::chrono::milliseconds(milliseconds);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Overwrites an earlier entry: a 100 ms timer armed at 0 and again at 60 next ticks at
        // 160. The loop is woken because it may be sleeping towards a later deadline.
        timers_[timerId] = {period, Clock::now() + period};
    }
    changed_.notify_all();
}

void HostLoop::StopTimer(uint32_t timerId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // No wake-up is needed: the loop wakes at the old deadline at the latest, finds the entry gone
    // and chooses again.
    timers_.erase(timerId);
}

void HostLoop::RequestTimer(uint32_t timerId, uint32_t milliseconds)
{
    Item item;
    item.kind = Item::Kind::ArmTimer;
    item.message = timerId;
    item.wParam = milliseconds;
    Queue(item);
}

void HostLoop::ThreadMain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    loopThread_ = std::this_thread::get_id();
    for (;;) {
        if (!queue_.empty()) {
            // A copy, since the entry is popped and other threads may change the queue while the
            // item is handled.
            const Item item = queue_.front();
            queue_.pop_front();
            // Once stopping, whoever waits in Run still gets its job run; the rest goes.
            if (!stopping_ || item.kind == Item::Kind::Job) {
                lock.unlock();
                Handle(item);
                lock.lock();
            }
            continue;
        }
        if (stopping_)
            return;
        const auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto &a, const auto &b) {
            return a.second.due < b.second.due;
        });
        if (next == timers_.end()) {
            changed_.wait(lock);
            continue;
        }
        // With a period of 1000 ms, a tick due at 1000 but reached at 2300 runs once, and the next
        // is due at 3300; the one for 2000 is lost.
        const Clock::time_point now = Clock::now();
        if (next->second.due > now) {
            // A copy: the timer may be stopped, and its entry gone, while the loop waits.
            const Clock::time_point due = next->second.due;
            changed_.wait_until(lock, due);
            continue;
        }
        // The next tick counts from now: one that was missed is not made up.
        next->second.due = now + next->second.period;
        // Copied before the lock is released: the handler may stop its own timer, which would
        // invalidate `next`.
        const uint32_t timerId = next->first;
        lock.unlock();
        if (handlers_.timer)
            Guarded("host timer", [this, timerId] { handlers_.timer(timerId); });
        lock.lock();
    }
}

// Called without the lock, which ArmTimer and the job's completion take themselves.
void HostLoop::Handle(const Item &item)
{
    switch (item.kind) {
    case Item::Kind::Message:
        if (handlers_.message)
            Guarded("host message", [this, &item] { handlers_.message(item.message, item.wParam, item.lParam); });
        return;
    case Item::Kind::ArmTimer: ArmTimer(item.message, static_cast<uint32_t>(item.wParam)); return;
    case Item::Kind::Job:
        // The caller waits for its job whatever becomes of it.
        Guarded("host job", *item.job);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            *item.done = true;
        }
        // After the lock is released the caller may have returned, so item.job and item.done are
        // no longer used.
        changed_.notify_all();
        return;
    }
}

void HostLoop::Guarded(const char *boundary, const std::function<void()> &work)
{
    GuardBoundary(boundary, work, [this](const char *where, const char *text) {
        // Calling an empty std::function would itself throw, so a missing exception handler is
        // tested for, as the message and timer handlers are.
        if (handlers_.exception)
            handlers_.exception(where, text);
    });
}
