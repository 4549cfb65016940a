// What both libraries' "HidListUnits" and "HidChooseUnit" exports share: the
// record of one unit, the copy into the caller's array, and the reading of
// the caller's serial. Portable, so that the boundary's rules are tested
// natively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hid_unit_choice.h"

// A unit's record; a serial longer than the record's room is cut to fit.
HidUnitInfo MakeUnitInfo(uint16_t vendorId, uint16_t productId, const std::u16string &serial);

// Copies as many records as fit into `units` (none when it is null) and
// returns how many there are.
uint32_t CopyUnitInfos(const std::vector<HidUnitInfo> &attached, HidUnitInfo *units, uint32_t capacity);

// The serial a caller chose: empty for null or an empty string (no choice);
// nothing when no NUL ends it within UNIT_SERIAL_CHARS characters. Reads no
// character past the first NUL or that limit.
std::optional<std::u16string> ReadChosenSerial(const char16_t *serial);
