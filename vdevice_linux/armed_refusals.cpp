/*
 * Keeps a unit's armed refusals in a list in which a matching write uses up an entry's skip first
 * and then its count, and an entry leaves once its count is zero.
 */
#include "armed_refusals.h"

#include <algorithm>

bool ArmedRefusals::Arm(uint32_t collection, uint32_t command, uint32_t skip, uint32_t count)
{
    if (count == 0 || armed_.size() >= Q7N0V_MAX_REFUSALS || collection >= Q7N0V_COLLECTION_COUNT)
        return false;
    armed_.push_back({0, collection, command, skip, count});
    return true;
}

bool ArmedRefusals::Take(uint32_t collection, uint8_t commandByte)
{
    bool refused = false;
    for (Q7N0V_REFUSAL &refusal : armed_) {
        if (refusal.collection != collection || (refusal.command != Q7N0V_ANY_COMMAND && refusal.command != commandByte))
            continue;
        // With skip 1 and count 2, the first matching write passes, the next two fail, and the
        // entry is then erased.
        if (refusal.skip > 0) {
            --refusal.skip;
        } else {
            --refusal.count;
            refused = true;
        }
    }
    armed_.erase(std::remove_if(armed_.begin(), armed_.end(), [](const Q7N0V_REFUSAL &refusal) { return refusal.count == 0; }),
                 armed_.end());
    return refused;
}
