// What the probe asks of the hardware library and checks around each step
// of its conversation: the version query, re-enumerations as the library
// announces them, ids it must refuse afterwards, a handle held across a
// restart, its debug lines, and a second unit it must leave alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control_device_win.h"
#include "debug_capture_win.h"
#include "hid_collection_win.h"
#include "hid_device_api.h"
#include "notification_window_win.h"

// The ids the library gives the command and the data collection.
struct CollectionIds {
    uint32_t command = 0;
    uint32_t data = 0;
};

// The updater's version query (ordinal 5, then 6): "%d%d" of the reply, empty without one.
std::string QueryVersion(const HidDeviceApi &api, uint32_t commandId);
// The same, asked up to three times, as a busy machine can make a reply miss its wait.
std::string QueryVersionPatiently(const HidDeviceApi &api, uint32_t commandId);

// The id of the first notification from `from` on with this state and usage; 0 when none.
uint32_t IdOf(const std::vector<ReceivedNotification> &received, std::size_t from, uint32_t state, uint16_t usage);
// How many notifications from `from` on have this state.
std::size_t CountFrom(const std::vector<ReceivedNotification> &received, std::size_t from, uint32_t state);
// One progress line per notification from `from` on.
void PrintNotifications(const std::vector<ReceivedNotification> &received, std::size_t from);
// Both removals, then both arrivals with new ids; returns the new ids.
CollectionIds ExpectReenumeration(NotificationWindow &window, std::size_t from, CollectionIds old);
// Reports to the ids of an appearance that has left go nowhere.
void CheckOldIdsRefused(const HidDeviceApi &api, CollectionIds old);

// The library's collection code on a handle of the probe's to the command collection; null without one.
std::unique_ptr<HidCollection> HoldCommandCollection();
// After a restart: that handle's reader ends and its writes fail, one debug line each.
void CheckHandleHeldAcross(std::unique_ptr<HidCollection> held, NotificationWindow &window,
                           const DebugCapture &capture);
// Prints the library's debug lines; its reader says at most once per removal that its read failed.
void CheckLibraryDebugLines(const DebugCapture &capture, const std::vector<ReceivedNotification> &received);

// Plugs in a second unit, which the library must not announce; false when it could not be.
bool PlugInSecondUnit(ControlDevice &control, const std::wstring &serial, NotificationWindow &window);
// Nothing was written to the second unit; pulled out, it goes without a notification.
void CheckSecondUnitUntouched(ControlDevice &control, NotificationWindow &window);
