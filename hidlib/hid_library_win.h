// The hardware HidDevice.dll behind its seven ordinals and its two unit calls:
// the watched collections of the HID stack, their ids, the notifications to
// the window, the reports to and from the device, the attached units.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "collection_tracker.h"
#include "hid_device_backend.h"
#include "device_monitor_win.h"
#include "failure_log_win.h"
#include "hid_collection_win.h"
#include "notification_ring.h"
#include "unit_chooser.h"

class HidLibrary final : public HidDeviceBackend {
public:
    int32_t SetFilter(const DeviceFilter *filter) override;
    int32_t SetInputCallback(InputReportCallback callback) override;
    int32_t StartWatching(uintptr_t window, uint32_t message) override;
    int32_t StopWatching() override;
    int32_t WriteData(uint32_t deviceId, const uint8_t *data, uint32_t length) override;
    int32_t WriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length) override;
    int32_t ReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length) override;
    std::vector<HidUnitInfo> ListUnits() override;
    // Taken at the next StartWatching, so that a running conversation keeps its unit.
    bool ChooseUnit(const std::u16string &serial) override;

private:
    using Closed = std::vector<std::shared_ptr<HidCollection>>;

    std::vector<_DEVICE_STATE> Rescan(Closed &closed);
    std::vector<_DEVICE_STATE> TrackLocked(const std::vector<FoundCollection> &present,
                                           const std::vector<std::u16string> &reopened);
    unsigned OnDeviceChange();
    void PostNotifications(const std::vector<_DEVICE_STATE> &changes);
    void EndWatching();
    std::shared_ptr<HidCollection> Find(uint32_t deviceId);
    void DeliverInput(const uint8_t *report, std::size_t length);

    FailureLog scanFailures_; // one pass a rescan
    FailureLog listFailures_; // one pass a listing of the units
    std::mutex mutex_;        // guards everything but the failures, the ring, the callback and the monitor
    DeviceFilter filter_{};
    UnitChooser chooser_; // which unit is presented when more than one is attached
    std::u16string choice_; // the serial chosen for the next StartWatching; empty: none
    CollectionTracker tracker_;
    std::map<std::u16string, std::shared_ptr<HidCollection>> open_;
    bool watching_ = false;
    uintptr_t window_ = 0;
    uint32_t message_ = 0;

    std::atomic<InputReportCallback> callback_{nullptr};
    NotificationRing ring_;
    std::mutex monitorMutex_; // one start or stop of the monitor at a time
    DeviceMonitor monitor_;
};
