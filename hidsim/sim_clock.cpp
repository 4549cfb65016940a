/*
 * Turns a steady-clock start into decimal microseconds and back; what is finer than a microsecond
 * is cut off on the way.
 */
#include "sim_clock.h"

#include <charconv>
#include <cstdint>

std::string SimEpochText(std::chrono::steady_clock::time_point start)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count());
}

std::optional<std::chrono::steady_clock::time_point> ParseSimEpoch(std::string_view text,
                                                                   std::chrono::steady_clock::time_point now)
{
    int64_t micros = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), micros);
    // from_chars stops at the first character that does not fit, so the end check turns down
    // "12x"; a count too large for int64_t sets the error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || micros < 0)
        return std::nullopt;
    const std::chrono::steady_clock::time_point start(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::microseconds(micros)));
    if (start > now)
        return std::nullopt;
    return start;
}
