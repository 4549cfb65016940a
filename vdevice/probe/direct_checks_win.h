// Checks of the virtual Q7N0 as any HID program and any user of the control
// device see it, without a HidDevice.dll.
#pragma once

#include <string>

// Both collections of unit 0 with their usages, report lengths, mi_00/mi_01
// paths, product and serial strings.
void CheckCollections(const std::wstring &serial);
// A second unit plugged in and pulled out through the control device.
void CheckSecondUnit(const std::wstring &firstSerial);
// Malformed control requests are refused and leave the driver working.
void CheckBadRequests();
// Requests for the device process's unit from another handle, and requests
// that change anything from a handle without write access, are refused.
void CheckUnitOwnership();
