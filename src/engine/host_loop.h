// A thread that works like a window's message loop, for a host without
// windows: messages posted from any thread, jobs that the caller waits for,
// and periodic timers, all handled on the loop's own thread, one at a time.
// As in a message loop, what was posted is taken before a timer that is due,
// a timer armed again restarts its period, and a tick that comes while the
// thread is busy is not made up for later. Portable (standard library only).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class HostLoop {
public:
    struct Handlers {
        std::function<void(uint32_t message, uintptr_t wParam, uintptr_t lParam)> message;
        std::function<void(uint32_t timerId)> timer;
        // Hears what escaped a handler or a job, which the loop survives.
        std::function<void(const char *boundary, const char *text)> exception;
    };

    explicit HostLoop(Handlers handlers);
    // Ends the thread (see Stop).
    ~HostLoop();
    HostLoop(const HostLoop &) = delete;
    HostLoop &operator=(const HostLoop &) = delete;

    // False when the thread could not be made: nothing is ever handled then.
    bool Started() const { return started_; }
    // Queues a message; any thread, never blocks on a handler.
    void Post(uint32_t message, uintptr_t wParam, uintptr_t lParam);
    // Runs `job` on the loop's thread after what was posted before it, and
    // returns once it has run. On the loop's own thread it runs at once.
    void Run(const std::function<void()> &job);
    // Arms (or arms again) a timer that ticks every `milliseconds`; any thread.
    void ArmTimer(uint32_t timerId, uint32_t milliseconds);
    void StopTimer(uint32_t timerId);
    // Arms the timer from the loop's thread, after what was posted before:
    // the order a window keeps for a message that asks it to arm a timer.
    void RequestTimer(uint32_t timerId, uint32_t milliseconds);
    // Ends the thread after the item it is handling, and the jobs queued
    // before, have run; messages still queued and timers are dropped. Not
    // from the loop's own thread.
    void Stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Item {
        enum class Kind { Message, Job, ArmTimer } kind = Kind::Message;
        uint32_t message = 0; // the message, or the timer to arm
        uintptr_t wParam = 0; // the period of a timer to arm
        uintptr_t lParam = 0;
        const std::function<void()> *job = nullptr;
        bool *done = nullptr;
    };
    struct Timer {
        Clock::duration period;
        Clock::time_point due;
    };

    void ThreadMain();
    void Handle(const Item &item);
    void Guarded(const char *boundary, const std::function<void()> &work);
    void Queue(const Item &item);

    Handlers handlers_;
    std::mutex mutex_;
    std::condition_variable changed_; // the loop's wake-up, and the callers' of Run
    std::deque<Item> queue_;
    std::map<uint32_t, Timer> timers_;
    bool stopping_ = false;
    bool started_ = false;          // set once by the constructor
    std::thread::id loopThread_;    // set by the thread itself
    std::thread thread_;
};
