// The simulated device behind the seven ordinals: the model on a real clock,
// a delivery thread for notifications and input reports, the log and the
// stored-image file. Portable, so that its threads are tested natively.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_state_file.h"
#include "hid_device_backend.h"
#include "notification_ring.h"
#include "q7n0_model.h"
#include "sim_log.h"
#include "sim_settings.h"

// How a notification reaches the window: PostMessage on Windows, a recorder
// in tests. Called from the delivery thread only; must not wait for the window.
class NotificationPoster {
public:
    virtual ~NotificationPoster() = default;
    virtual bool Post(uintptr_t window, uint32_t message, const _DEVICE_STATE *record) = 0;
};

class SimRuntime final : public HidDeviceBackend {
public:
    // `source` says where the settings came from, for the log's first line.
    SimRuntime(const SettingsParse &settings, const std::string &source, NotificationPoster &poster);
    ~SimRuntime();
    SimRuntime(const SimRuntime &) = delete;
    SimRuntime &operator=(const SimRuntime &) = delete;

    int32_t SetFilter(const DeviceFilter *filter) override;
    int32_t SetInputCallback(InputReportCallback callback) override;
    int32_t StartWatching(uintptr_t window, uint32_t message) override;
    int32_t StopWatching() override;
    int32_t WriteData(uint32_t deviceId, const uint8_t *data, uint32_t length) override;
    int32_t WriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length) override;
    int32_t ReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length) override;

private:
    struct Delivery {
        DeviceEvent event;
        uintptr_t window = 0;
        uint32_t message = 0;
        InputReportCallback callback = nullptr;
    };

    SimTime Now() const;
    bool EndDelivery();
    void AdvanceLocked(SimTime now);
    bool WatchedLocked(const SimCollection &collection) const;
    void QueueLocked(const DeviceEvent &event);
    void DeliveryLoop(uint64_t session);
    void Deliver(const Delivery &delivery);
    int32_t SendToDevice(int ordinal, uint32_t deviceId, const uint8_t *bytes, uint32_t length);

    const std::chrono::steady_clock::time_point start_;
    const SimSettings settings_;
    SimLog log_;
    DeviceStateFile stateFile_;
    NotificationPoster &poster_;
    NotificationRing ring_;

    std::mutex mutex_; // guards everything below
    std::condition_variable wake_;
    Q7N0Model model_;
    DeviceFilter filter_{};
    InputReportCallback callback_ = nullptr;
    bool watching_ = false;
    uintptr_t window_ = 0;
    uint32_t message_ = 0;
    uint64_t session_ = 0; // a new number on every start and stop of watching
    std::deque<Delivery> outbox_;
    std::thread deliveryThread_;
};
