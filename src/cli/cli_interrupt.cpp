#include "cli_interrupt.h"

void InterruptRule::Attach(UpdateEngine *engine)
{
    std::lock_guard<std::mutex> lock(mutex_);
    engine_ = engine;
    // A Ctrl+C that came between two units stops the next one before it sends.
    if (engine_ != nullptr && interrupted_)
        engine_->RequestStop();
}

bool InterruptRule::OnInterrupt()
{
    if (!heeded_)
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    // The engine decides in one step with the sending of the enter-update
    // command, so no command slips past a Ctrl+C that was taken.
    if (engine_ != nullptr && !engine_->StopUnlessCommitted()) {
        skipRemaining_ = true;
        return false;
    }
    interrupted_ = true;
    return true;
}

const char *InterruptRule::RefusalText()
{
    return "\nq7n0-cli: not stopping now: the unit is being written, and stopped now it would be left without "
           "firmware. Its update goes on; the units after it are skipped.\n";
}
