#include "sim_runtime.h"

#include "boundary_guard.h"
#include "thread_end.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "device_filter_match.h"
#include "stored_image.h"

SimRuntime::SimRuntime(const SettingsParse &settings, const std::string &source, NotificationPoster &poster)
    : start_(std::chrono::steady_clock::now()), settings_(settings.settings), log_(settings_.logPath, start_),
      stateFile_(settings_.statePath, log_), poster_(poster), model_(settings_, &stateFile_)
{
    log_.WriteOpening(settings, source);
}

SimRuntime::~SimRuntime() { EndDelivery(); }

SimTime SimRuntime::Now() const
{
    return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - start_);
}

int32_t SimRuntime::SetFilter(const DeviceFilter *filter)
{
    std::ostringstream line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filter_ = filter != nullptr ? *filter : DeviceFilter{};
        line << "ord7 vendor=" << Hex4(filter_.vendorId) << " product=" << Hex4(filter_.productId) << " pairs=";
        const auto pairCount = std::min<std::size_t>(filter_.pairCount, std::size(filter_.pairs));
        for (std::size_t index = 0; index < pairCount; ++index)
            line << (index == 0 ? "" : ",") << Hex4(filter_.pairs[index].usage) << ':'
                 << Hex4(filter_.pairs[index].usagePage);
        if (pairCount == 0)
            line << '-';
    }
    const int32_t result = filter != nullptr ? 1 : 0;
    log_.Write(line.str() + " result=" + std::to_string(result));
    return result;
}

int32_t SimRuntime::SetInputCallback(InputReportCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = callback;
    }
    log_.Write(std::string("ord8 callback=") + (callback != nullptr ? "1" : "0") + " result=1");
    return 1;
}

int32_t SimRuntime::StartWatching(uintptr_t window, uint32_t message)
{
    int32_t result = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A second start replaces the first. Another thread's start may slip
        // in between ending the old delivery thread and taking the lock; its
        // thread must be ended too before this one is made.
        while (deliveryThread_.joinable()) {
            lock.unlock();
            EndDelivery();
            lock.lock();
        }
        AdvanceLocked(Now());
        const auto present = model_.PresentCollections();
        const bool anyWatched =
            std::any_of(present.begin(), present.end(), [this](const SimCollection &c) { return WatchedLocked(c); });
        if (model_.Attached() && anyWatched) {
            watching_ = true;
            window_ = window;
            message_ = message;
            const uint64_t session = ++session_;
            // Every collection present now is announced, from the delivery
            // thread, after this call has returned.
            for (const SimCollection &collection : present) {
                DeviceEvent arrival;
                arrival.kind = DeviceEvent::Kind::Arrival;
                arrival.collection = collection;
                QueueLocked(arrival);
            }
            deliveryThread_ = std::thread([this, session] {
                GuardBoundary(
                    "delivery thread", [this, session] { DeliveryLoop(session); },
                    [this](const char *boundary, const char *text) {
                        log_.Write(std::string("exception at ") + boundary + ": " + text);
                    });
            });
            result = 1;
        }
    }
    std::ostringstream line;
    line << "ord2 window=" << std::hex << window << std::dec << " message=" << Hex4(message) << " result=" << result;
    log_.Write(line.str());
    return result;
}

int32_t SimRuntime::StopWatching()
{
    const bool wasWatching = EndDelivery();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filter_ = DeviceFilter{};
        callback_ = nullptr;
    }
    log_.Write(std::string("ord3 watching=") + (wasWatching ? "1" : "0") + " result=1");
    return 1;
}

// Ends the delivery thread and drops what it had not delivered yet; true when
// the library was watching.
bool SimRuntime::EndDelivery()
{
    std::thread delivery;
    bool wasWatching = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasWatching = watching_;
        watching_ = false;
        ++session_;
        outbox_.clear();
        delivery.swap(deliveryThread_);
    }
    wake_.notify_all();
    // Called from a callback on the delivery thread itself, that thread sees
    // the new session and ends when the callback returns.
    JoinUnlessSelf(delivery);
    return wasWatching;
}

int32_t SimRuntime::WriteData(uint32_t deviceId, const uint8_t *data, uint32_t length)
{
    return SendToDevice(ORDINAL_WRITE_DATA, deviceId, data, length);
}

int32_t SimRuntime::WriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length)
{
    return SendToDevice(ORDINAL_WRITE_REPORT, deviceId, report, length);
}

int32_t SimRuntime::SendToDevice(int ordinal, uint32_t deviceId, const uint8_t *bytes, uint32_t length)
{
    std::ostringstream line;
    line << "ord" << ordinal << " id=" << deviceId << " data=";
    if (bytes == nullptr || length < REPORT_LENGTH) {
        // Every report is 8 bytes; anything shorter cannot be read safely as one.
        line << (bytes != nullptr ? HexBytes(bytes, length) : "-") << " outcome=short result=0";
        log_.Write(line.str());
        return 0;
    }
    line << HexBytes(bytes, REPORT_LENGTH);
    ReportOutcome outcome = ReportOutcome::UnknownId;
    std::vector<uint8_t> stored;
    bool wakeDelivery = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const SimTime now = Now();
        AdvanceLocked(now);
        const auto dueBefore = model_.NextDueTime();
        if (deviceId <= 0xFFFF) {
            const auto id = static_cast<uint16_t>(deviceId);
            outcome =
                ordinal == ORDINAL_WRITE_DATA ? model_.WriteData(id, bytes, now) : model_.WriteReport(id, bytes, now);
        }
        if (outcome == ReportOutcome::Stored)
            stored = model_.StoredImage();
        wakeDelivery = !outbox_.empty() || model_.NextDueTime() != dueBefore;
    }
    // Waking the delivery thread for every data packet would cost the
    // transfer's pacing a thread switch each time; only something to deliver
    // or a new plan of the device needs it.
    if (wakeDelivery)
        wake_.notify_all();
    const bool taken = outcome != ReportOutcome::UnknownId && outcome != ReportOutcome::Refused;
    line << " outcome=" << OutcomeName(outcome) << " result=" << (taken ? 1 : 0);
    log_.Write(line.str());
    if (outcome == ReportOutcome::Stored)
        StoreImage(stored, settings_.imagePath, log_);
    return taken ? 1 : 0;
}

int32_t SimRuntime::ReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length)
{
    const SimTime deadline = Now() + settings_.readTimeout;
    ReplyRead read;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const SimTime now = Now();
            AdvanceLocked(now);
            if (deviceId <= 0xFFFF && buffer != nullptr)
                read = model_.ReadReply(static_cast<uint16_t>(deviceId), now);
        }
        if (read.status != ReplyRead::Status::NotYet || read.readyAt > deadline)
            break;
        std::this_thread::sleep_until(start_ + read.readyAt);
    }
    std::ostringstream line;
    line << "ord6 id=" << deviceId << " data=";
    if (read.status != ReplyRead::Status::Ready) {
        line << "- result=0";
        log_.Write(line.str());
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(length, read.reply.size());
    std::copy_n(read.reply.begin(), count, buffer);
    line << HexBytes(buffer, count) << " result=1";
    log_.Write(line.str());
    return 1;
}

// Runs the device up to `now`; what it did is logged, and queued for the
// window and the callback while they watch.
void SimRuntime::AdvanceLocked(SimTime now)
{
    for (const DeviceEvent &event : model_.AdvanceTo(now)) {
        if (event.kind == DeviceEvent::Kind::ModeChange)
            log_.Write(std::string("device mode=") + ModeName(event.mode));
        else if (watching_)
            QueueLocked(event);
    }
}

bool SimRuntime::WatchedLocked(const SimCollection &collection) const
{
    return FilterMatches(filter_, {model_.VendorId(), model_.ProductId(), collection.usage, collection.usagePage});
}

void SimRuntime::QueueLocked(const DeviceEvent &event)
{
    if (!WatchedLocked(event.collection))
        return;
    if (event.kind == DeviceEvent::Kind::InputReport && callback_ == nullptr)
        return;
    outbox_.push_back({event, window_, message_, callback_});
}

// The library's own thread: delivers what the device did, outside the lock,
// and sleeps until the device's next planned change or a call wakes it.
void SimRuntime::DeliveryLoop(uint64_t session)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (session_ == session) {
        AdvanceLocked(Now());
        if (!outbox_.empty()) {
            const Delivery delivery = outbox_.front();
            outbox_.pop_front();
            lock.unlock();
            Deliver(delivery);
            lock.lock();
            continue;
        }
        if (const auto due = model_.NextDueTime())
            wake_.wait_until(lock, start_ + *due);
        else
            wake_.wait(lock);
    }
}

void SimRuntime::Deliver(const Delivery &delivery)
{
    const DeviceEvent &event = delivery.event;
    std::ostringstream line;
    if (event.kind == DeviceEvent::Kind::InputReport) {
        delivery.callback(0, event.report.data(), event.report.size());
        line << "input id=" << event.collection.id << " data=" << HexBytes(event.report.data(), event.report.size());
        log_.Write(line.str());
        return;
    }
    _DEVICE_STATE state{};
    state.state = event.kind == DeviceEvent::Kind::Arrival ? 1 : 0;
    state.dwDeviceID = event.collection.id;
    state.usage = event.collection.usage;
    state.usagePage = event.collection.usagePage;
    const bool posted = poster_.Post(delivery.window, delivery.message, ring_.Store(state));
    line << "notify id=" << state.dwDeviceID << " state=" << state.state << " usage=" << Hex4(state.usage)
         << " page=" << Hex4(state.usagePage) << " posted=" << (posted ? 1 : 0);
    log_.Write(line.str());
}
