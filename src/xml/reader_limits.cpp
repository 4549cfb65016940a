// The reader's limits in force, and the override through which tests lower them.
#include "reader_limits.h"

#include <climits>
#include <new>

#include "element_records.h"

namespace {

// Constant-initialized, so it holds the program's limits before any code runs.
ReaderLimits limitsInForce = {INT_MAX - 1, INT_MAX, NewRecords};

} // namespace

ElementEntry *NewRecords(std::size_t count) { return new (std::nothrow) ElementEntry[count]; }

const ReaderLimits &CurrentReaderLimits() { return limitsInForce; }

ReaderLimitsOverride::ReaderLimitsOverride(const ReaderLimits &limits) : saved(limitsInForce)
{
    limitsInForce = limits;
}

ReaderLimitsOverride::~ReaderLimitsOverride() { limitsInForce = saved; }
