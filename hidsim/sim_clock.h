// The clock of the simulated devices, shared by the processes of one run: a
// program that starts others (the command line's processes per unit) hands
// its start on in the environment, so that the units' times (the plug
// schedule, the logs' time stamps) mean the same in all of them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The environment variable that carries the start: the steady clock's count
// in microseconds, which every process of the machine shares.
constexpr const char *SIM_EPOCH_VARIABLE = "Q7N0_SIM_EPOCH";

std::string SimEpochText(std::chrono::steady_clock::time_point start);
// The start this text names; nothing for text that is no such count, or a
// start after `now` (from another boot of the machine).
std::optional<std::chrono::steady_clock::time_point> ParseSimEpoch(std::string_view text,
                                                                   std::chrono::steady_clock::time_point now);
