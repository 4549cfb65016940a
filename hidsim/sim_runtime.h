// The simulated devices behind the seven ordinals and the two unit calls:
// each unit's model on one real clock, a delivery thread for notifications and
// input reports, each unit's log and stored-image file. The ordinals present
// one unit: the first, or the one chosen by serial. Portable, so that its
// threads are tested natively.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_ids.h"
#include "hid_device_backend.h"
#include "notification_ring.h"
#include "sim_units.h"

// How a notification reaches the window: PostMessage on Windows, a recorder
// in tests. Called from the delivery thread only; must not wait for the window.
class NotificationPoster {
public:
    virtual ~NotificationPoster() = default;
    virtual bool Post(uintptr_t window, uint32_t message, const _DEVICE_STATE *record) = 0;
};

class SimRuntime final : public HidDeviceBackend {
public:
    // At least one unit; the first is presented until a choice is made. The
    // units' clock starts at `start` (sim_clock.h).
    SimRuntime(const std::vector<SimUnitSource> &units, NotificationPoster &poster,
               std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());
    // One unit; `source` says where its settings came from, for its log's first line.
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
    std::vector<HidUnitInfo> ListUnits() override;
    bool ChooseUnit(const std::u16string &serial) override;

private:
    struct Delivery {
        SimUnit *unit = nullptr;
        DeviceEvent event;
        uintptr_t window = 0;
        uint32_t message = 0;
        InputReportCallback callback = nullptr;
    };

    SimTime Now() const;
    bool EndDelivery();
    SimUnit *ChosenUnitLocked() const;
    SimLog *CallLogLocked();
    void PresentLocked(SimUnit *unit);
    void AdvanceLocked(SimTime now);
    std::optional<SimTime> NextDueTimeLocked() const;
    bool WatchedLocked(const SimUnit &unit, const SimCollection &collection) const;
    void QueueLocked(SimUnit &unit, const DeviceEvent &event);
    void DeliveryLoop(uint64_t session);
    void Deliver(const Delivery &delivery);
    int32_t SendToDevice(int ordinal, uint32_t deviceId, const uint8_t *bytes, uint32_t length);

    const std::chrono::steady_clock::time_point start_;
    NotificationPoster &poster_;
    NotificationRing ring_;
    DeviceIdSource ids_; // shared by the units, so that no two present collections have one id
    // Made once; the first unit's log is also the library's.
    std::vector<std::unique_ptr<SimUnit>> units_;

    std::mutex mutex_; // guards everything below and the units' models
    std::condition_variable wake_;
    std::u16string choice_;         // the chosen serial; empty: no choice
    bool presenting_ = false;       // an ordinal has been called: presented_ holds
    SimUnit *presented_ = nullptr;  // the unit the ordinals present and the process serves; null for none
    DeviceFilter filter_{};
    InputReportCallback callback_ = nullptr;
    bool watching_ = false;
    uintptr_t window_ = 0;
    uint32_t message_ = 0;
    uint64_t session_ = 0; // a new number on every start and stop of watching
    std::deque<Delivery> outbox_;
    std::thread deliveryThread_;
};
