// The Linux device link behind the seven ordinals and the two unit calls:
// the watched collections among hidapi's listing, their ids, the
// notifications to the host's sink, the reports to and from the device.
//
// Arrivals and removals are found by listing the collections again, every
// POLL_INTERVAL and at once when a node fails (hidapi lists from sysfs, which
// needs no udevd; udev's own monitor hears nothing without it). hidraw node
// names change with every re-creation of a device and a freed name is given
// to the next device, so a node is opened anew after its device failed it,
// and a path is only ever a key of the present listing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collection_tracker.h"
#include "hid_device_backend.h"
#include "hid_notification_sink.h"
#include "hidapi_port.h"
#include "hidraw_node.h"
#include "notification_ring.h"
#include "unit_chooser.h"

class HidrawLibrary final : public HidDeviceBackend {
public:
    static constexpr std::chrono::milliseconds POLL_INTERVAL{100};

    // `failure` hears the lines that say why a call failed (none: nowhere).
    HidrawLibrary(HidapiPort &port, std::chrono::milliseconds pollInterval = POLL_INTERVAL,
                  std::function<void(const std::string &)> failure = {});
    // Stops watching and closes every node.
    ~HidrawLibrary() override;
    HidrawLibrary(const HidrawLibrary &) = delete;
    HidrawLibrary &operator=(const HidrawLibrary &) = delete;

    int32_t SetFilter(const DeviceFilter *filter) override;
    int32_t SetInputCallback(InputReportCallback callback) override;
    // `window` is the address of the host's HidNotificationSink (hid_notification_sink.h).
    int32_t StartWatching(uintptr_t window, uint32_t message) override;
    int32_t StopWatching() override;
    int32_t WriteData(uint32_t deviceId, const uint8_t *data, uint32_t length) override;
    int32_t WriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length) override;
    int32_t ReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length) override;
    std::vector<HidUnitInfo> ListUnits() override;
    // Taken at the next StartWatching, so that a running conversation keeps its unit.
    bool ChooseUnit(const std::u16string &serial) override;

    // Why the last start found the unit's collections but could not open one
    // for lack of permission: the node and the udev rule; empty when none.
    std::string AccessProblem() const;
    // Lists the collections again now instead of at the next poll.
    void Wake();

private:
    // A watched collection: a usage pair of one node (a device with both
    // collections has one node for both).
    struct Presented {
        std::string path;
        std::string name; // how failure lines name it
    };
    using Closed = std::vector<std::shared_ptr<HidrawNode>>;

    std::vector<FoundCollection> Found(const std::vector<HidapiEntry> &entries, const DeviceFilter *filter,
                                       std::map<std::u16string, Presented> &byKey) const;
    std::vector<_DEVICE_STATE> Rescan(Closed &closed);
    std::shared_ptr<HidrawNode> OpenLocked(const std::string &path, const FoundCollection &found);
    void Watch(std::vector<_DEVICE_STATE> arrivals);
    void Post(const std::vector<_DEVICE_STATE> &changes);
    void EndWatching();
    std::shared_ptr<HidrawNode> Find(uint32_t deviceId, std::string &name);
    void DeliverInput(const uint8_t *report, std::size_t length);
    void Fail(const std::string &line) const;

    HidapiPort &port_;
    const std::chrono::milliseconds pollInterval_;
    const std::function<void(const std::string &)> failure_;

    mutable std::mutex mutex_; // guards everything below up to the callback
    DeviceFilter filter_{};
    UnitChooser chooser_;
    std::u16string choice_;
    CollectionTracker tracker_;
    std::map<std::u16string, Presented> presented_;                 // by tracker key
    std::map<std::string, std::shared_ptr<HidrawNode>> nodes_;      // by path
    std::map<std::string, std::string> refusedOpens_;               // path -> the failure said once
    std::string accessProblem_;
    HidNotificationSink *sink_ = nullptr;
    uint32_t message_ = 0;

    std::atomic<InputReportCallback> callback_{nullptr};
    NotificationRing ring_;

    std::mutex watchMutex_; // one start or stop of the watcher at a time
    std::mutex wakeMutex_;
    std::condition_variable wakeChanged_;
    bool wakeRequested_ = false; // guarded by wakeMutex_
    bool stopWatcher_ = false;   // guarded by wakeMutex_
    std::thread watcher_;
};
