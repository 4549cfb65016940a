// The texts the device link writes: the version text and its trace lines.
#pragma once

#include "hid_device_api.h"

#include <cstdint>
#include <string>

// "%d%d" of the reply's two numbers: 4 and 0 give "40", 1 and 10 give "110".
std::u16string VersionText(uint8_t first, uint8_t second);
// "MONITOROPEN:dwDeviceID=%x,usage:0x%x,uagePage:0x%x\n" or its MONITORCLOSE
// twin, with the low 16 bits of the id.
std::u16string MonitorLine(const _DEVICE_STATE &record);
// The first INPUT_REPORT_BYTES bytes as "%02x " pairs, ending in a line feed.
std::u16string InputReportLine(const uint8_t *report);
