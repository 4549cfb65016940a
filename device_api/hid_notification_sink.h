// Where the device link delivers its notifications outside Windows.
//
// On Windows ordinal 2 takes a window handle and a message, and the library
// posts MSG_DEVICE_MONITOR to that window for every arrival and removal. A
// Linux program has no window: its host hands ordinal 2 the address of a
// HidNotificationSink it owns, as the `window` argument, and the link calls
// Post with exactly what it would post to a window (the message ordinal 2 was
// given, wParam 1, lParam the address of a _DEVICE_STATE the link keeps
// valid, as it does for a posted message).
//
// Post is called from the link's own thread, never from inside an ordinal,
// and must not block or call back into the link: it queues the notification,
// and the host's own thread handles it later, as a window's message loop
// does. After ordinal 3 has returned, Post is never called again, so the sink
// may be destroyed then.
//
// Portable: no platform header.
#pragma once

#include <cstdint>

class HidNotificationSink {
public:
    virtual ~HidNotificationSink() = default;
    // Queues one notification for the host's thread; any thread, never blocks.
    virtual void Post(uint32_t message, uintptr_t wParam, uintptr_t lParam) = 0;
};

// What ordinal 2 takes as its `window` on Linux: the sink's address.
inline uintptr_t NotificationSinkHandle(HidNotificationSink &sink) { return reinterpret_cast<uintptr_t>(&sink); }
