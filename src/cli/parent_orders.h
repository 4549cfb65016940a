// A supervised run's orders from its parent (update --supervised, which
// q7n0-cli starts for each unit of --all and station): an "interrupt" line on
// stdin is a Ctrl+C under the same rule as the console's, and the end of
// stdin (the parent gone) counts as one. Each is answered with an interrupt
// event on stdout, refused while the unit is written. Portable.
#pragma once

#include "cli_console.h"
#include "cli_interrupt.h"

#include <memory>

class ParentOrders {
public:
    ParentOrders(InterruptRule &rule, CliConsole &console);
    // Stops passing orders on. The thread that reads stdin may still be
    // blocked there; it ends with the process.
    ~ParentOrders();
    ParentOrders(const ParentOrders &) = delete;
    ParentOrders &operator=(const ParentOrders &) = delete;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};
