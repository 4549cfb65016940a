// Ctrl+C in q7n0-cli. Before the unit being worked on has taken the
// enter-update command, it ends the run at once: the unit's engine is
// stopped, so nothing more goes out, not even command 3. From that command
// until the unit's verdict it is refused: a unit stopped then would be left
// without firmware. Its update goes on, and the units after it are skipped.
// Portable; the platform's handler calls OnInterrupt from its own thread.
#pragma once

#include "update_engine.h"

#include <atomic>
#include <mutex>

class InterruptRule {
public:
    // `heeded` false: every Ctrl+C is ignored (a supervised run, whose
    // parent passes interrupts on through ParentOrders instead).
    explicit InterruptRule(bool heeded = true) : heeded_(heeded) {}
    // The engine of the unit being worked on; null between units.
    void Attach(UpdateEngine *engine);
    // Ctrl+C came: true when the run ends (or it is ignored), false when
    // refused (then the caller prints RefusalText).
    bool OnInterrupt();
    // How many Ctrl+C came and were heeded.
    int Count() const { return count_; }
    // The run is to end: Ctrl+C came while no update was under way.
    bool Interrupted() const { return interrupted_; }
    // Ctrl+C came during an update: the units after it are skipped.
    bool SkipRemaining() const { return skipRemaining_; }

    static const char *RefusalText();

private:
    std::mutex mutex_;
    UpdateEngine *engine_ = nullptr;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> skipRemaining_{false};
    std::atomic<int> count_{0};
    const bool heeded_;
};
