/*
 * A detached thread turns stdin lines, and stdin's end, into calls on the run's InterruptRule
 * through a shared block. The mutex guards the rule pointer, and the destructor clears it, so a
 * later order reaches neither rule nor console.
 */
#include "parent_orders.h"

#include "cli_output.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

// What the reading thread and the run share; the thread keeps it alive.
struct ParentOrders::Shared {
    std::mutex mutex;
    InterruptRule *rule = nullptr;
    CliConsole *console = nullptr;

    void Interrupt()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (rule != nullptr)
            console->Event(InterruptAnswerEvent(!rule->OnInterrupt()));
    }
};

namespace {

void ReadOrders(const std::shared_ptr<ParentOrders::Shared> &shared)
{
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        // Only the first nine characters count, so the newline that fgets keeps does not matter.
        if (std::strncmp(line, "interrupt", 9) == 0)
            shared->Interrupt();
    }
    shared->Interrupt();
}

} // namespace

ParentOrders::ParentOrders(InterruptRule &rule, CliConsole &console) : shared_(std::make_shared<Shared>())
{
    shared_->rule = &rule;
    shared_->console = &console;
    std::thread(ReadOrders, shared_).detach();
}

ParentOrders::~ParentOrders()
{
    // Waits out an Interrupt() in progress, which still uses the rule and the console.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->rule = nullptr;
}
