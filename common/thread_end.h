// Ending a thread whose last owner may be running on that thread itself.
#pragma once

#include <thread>

// Waits for `thread` to end. Called on that very thread (its owner let go
// from a callback the thread was running), it cannot wait for itself: the
// thread is let go to finish on its own once the callback returns.
inline void JoinUnlessSelf(std::thread &thread)
{
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}
