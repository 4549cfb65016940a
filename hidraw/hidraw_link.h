// The device link of the Linux programs: the same HidDeviceApi table and unit
// calls that HidDevice.dll answers on Windows, answered over hidraw through
// hidapi, so that the engine does not know which platform it runs on.
//
// A host starts the link once, takes the two tables, and hands ordinal 2 the
// address of its HidNotificationSink as the window (hid_notification_sink.h);
// the message it gives ordinal 2 comes back with every notification.
//
//     std::string error;
//     if (!StartHidrawLink(error)) { print error; exit 7; }
//     const HidDeviceApi api = HidrawDeviceApi();
//     const HidUnitChoiceApi units = HidrawUnitChoiceApi();
//     api.startWatching(NotificationSinkHandle(sink), MSG_DEVICE_MONITOR, 0);
//
// Portable declarations; the link itself is Linux only.
#pragma once

#include <functional>
#include <string>

#include "hid_device_api.h"
#include "hid_notification_sink.h"
#include "hid_unit_choice.h"

// Starts hidapi for the process, once (later calls repeat the first answer).
// False when the HID layer cannot be used, with the reason in `error`: the
// program's exit 7.
bool StartHidrawLink(std::string &error);

// Ordinals 2 to 8; before a successful StartHidrawLink every call returns 0.
HidDeviceApi HidrawDeviceApi();
// "HidListUnits" and "HidChooseUnit" (hid_unit_choice.h).
HidUnitChoiceApi HidrawUnitChoiceApi();

// When the last ordinal 2 returned 0 because a node of the unit could not be
// opened for lack of permission: a sentence that names the node and the udev
// rule 70-q7n0.rules (also exit 7). Empty otherwise.
std::string HidrawAccessProblem();

// Where the lines that say why a call failed go ("HidDevice: write to the data
// collection at /dev/hidraw3 failed: (19) No such device"), from any of the
// link's threads; set before StartHidrawLink. None: nowhere.
void SetHidrawFailureSink(std::function<void(const std::string &)> sink);
