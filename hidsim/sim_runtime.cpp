#include "sim_runtime.h"

#include "boundary_guard.h"
#include "thread_end.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "device_filter_match.h"
#include "stored_image.h"
#include "unit_choice.h"

namespace {

// A serial as a log field; "-" for none.
std::string SerialField(const std::u16string &serial) { return serial.empty() ? "-" : SerialText(serial); }

// Lines go to the log of the unit the process serves; serving none, nowhere.
void WriteLog(SimLog *log, const std::string &text)
{
    if (log != nullptr)
        log->Write(text);
}

} // namespace

SimRuntime::SimRuntime(const std::vector<SimUnitSource> &units, NotificationPoster &poster,
                       std::chrono::steady_clock::time_point start)
    : start_(start), poster_(poster)
{
    // Made in order, so the units' first ids follow their places (1 and 2 for the first).
    for (std::size_t index = 0; index < units.size(); ++index)
        units_.push_back(std::make_unique<SimUnit>(units[index], index, start_, ids_));
}

SimRuntime::SimRuntime(const SettingsParse &settings, const std::string &source, NotificationPoster &poster)
    : SimRuntime(std::vector<SimUnitSource>{{settings, source}}, poster)
{}

SimRuntime::~SimRuntime() { EndDelivery(); }

SimTime SimRuntime::Now() const
{
    return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - start_);
}

int32_t SimRuntime::SetFilter(const DeviceFilter *filter)
{
    std::ostringstream line;
    SimLog *log = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = CallLogLocked();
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
    WriteLog(log, line.str() + " result=" + std::to_string(result));
    return result;
}

int32_t SimRuntime::SetInputCallback(InputReportCallback callback)
{
    SimLog *log = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = CallLogLocked();
        callback_ = callback;
    }
    WriteLog(log, std::string("ord8 callback=") + (callback != nullptr ? "1" : "0") + " result=1");
    return 1;
}

int32_t SimRuntime::StartWatching(uintptr_t window, uint32_t message)
{
    int32_t result = 0;
    SimLog *log = nullptr;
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
        // A choice takes effect here, and holds across the unit's re-enumerations.
        presenting_ = true;
        PresentLocked(ChosenUnitLocked());
        log = CallLogLocked();
        AdvanceLocked(Now());
        std::vector<SimCollection> present;
        if (presented_ != nullptr && presented_->model.Attached())
            present = presented_->model.PresentCollections();
        const bool anyWatched = std::any_of(present.begin(), present.end(),
                                            [this](const SimCollection &c) { return WatchedLocked(*presented_, c); });
        if (anyWatched) {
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
                QueueLocked(*presented_, arrival);
            }
            SimLog *unitLog = &presented_->log;
            deliveryThread_ = std::thread([this, session, unitLog] {
                GuardBoundary(
                    "delivery thread", [this, session] { DeliveryLoop(session); },
                    [unitLog](const char *boundary, const char *text) {
                        unitLog->Write(std::string("exception at ") + boundary + ": " + text);
                    });
            });
            result = 1;
        }
    }
    std::ostringstream line;
    line << "ord2 window=" << std::hex << window << std::dec << " message=" << Hex4(message) << " result=" << result;
    WriteLog(log, line.str());
    return result;
}

int32_t SimRuntime::StopWatching()
{
    const bool wasWatching = EndDelivery();
    SimLog *log = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = CallLogLocked();
        filter_ = DeviceFilter{};
        callback_ = nullptr;
    }
    WriteLog(log, std::string("ord3 watching=") + (wasWatching ? "1" : "0") + " result=1");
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
    ReportOutcome outcome = ReportOutcome::UnknownId;
    std::vector<uint8_t> stored;
    bool wakeDelivery = false;
    SimUnit *unit = nullptr;
    SimLog *log = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = CallLogLocked();
        unit = presented_;
        if (bytes == nullptr || length < REPORT_LENGTH) {
            // Every report is 8 bytes; anything shorter cannot be read safely as one.
            line << (bytes != nullptr ? HexBytes(bytes, length) : "-") << " outcome=short result=0";
            WriteLog(log, line.str());
            return 0;
        }
        const SimTime now = Now();
        AdvanceLocked(now);
        // Only the presented unit hears reports; an id of another unit is unknown to it.
        if (unit != nullptr && deviceId <= 0xFFFF) {
            Q7N0Model &model = unit->model;
            const auto dueBefore = model.NextDueTime();
            const auto id = static_cast<uint16_t>(deviceId);
            outcome =
                ordinal == ORDINAL_WRITE_DATA ? model.WriteData(id, bytes, now) : model.WriteReport(id, bytes, now);
            if (outcome == ReportOutcome::Stored)
                stored = model.StoredImage();
            wakeDelivery = model.NextDueTime() != dueBefore;
        }
        wakeDelivery = wakeDelivery || !outbox_.empty();
    }
    line << HexBytes(bytes, REPORT_LENGTH);
    // Waking the delivery thread for every data packet would cost the
    // transfer's pacing a thread switch each time; only something to deliver
    // or a new plan of the device needs it.
    if (wakeDelivery)
        wake_.notify_all();
    const bool taken = outcome != ReportOutcome::UnknownId && outcome != ReportOutcome::Refused;
    line << " outcome=" << OutcomeName(outcome) << " result=" << (taken ? 1 : 0);
    WriteLog(log, line.str());
    if (outcome == ReportOutcome::Stored)
        StoreImage(stored, unit->settings.imagePath, unit->log);
    return taken ? 1 : 0;
}

int32_t SimRuntime::ReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length)
{
    SimUnit *unit = nullptr;
    SimLog *log = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = CallLogLocked();
        unit = presented_;
    }
    const SimTime deadline = Now() + (unit != nullptr ? unit->settings.readTimeout : SimTime{});
    ReplyRead read;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const SimTime now = Now();
            AdvanceLocked(now);
            if (unit != nullptr && deviceId <= 0xFFFF && buffer != nullptr)
                read = unit->model.ReadReply(static_cast<uint16_t>(deviceId), now);
        }
        if (read.status != ReplyRead::Status::NotYet || read.readyAt > deadline)
            break;
        std::this_thread::sleep_until(start_ + read.readyAt);
    }
    std::ostringstream line;
    line << "ord6 id=" << deviceId << " data=";
    if (read.status != ReplyRead::Status::Ready) {
        line << "- result=0";
        WriteLog(log, line.str());
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(length, read.reply.size());
    std::copy_n(read.reply.begin(), count, buffer);
    line << HexBytes(buffer, count) << " result=1";
    WriteLog(log, line.str());
    return 1;
}

// Every unit of the Q7N0's vendor with a collection present, in the order of
// the settings.
std::vector<HidUnitInfo> SimRuntime::ListUnits()
{
    std::vector<HidUnitInfo> attached;
    SimLog *log = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = presented_ != nullptr ? &presented_->log : nullptr;
        AdvanceLocked(Now());
        for (const auto &unit : units_) {
            const Q7N0Model &model = unit->model;
            if (model.VendorId() == Q7N0_VENDOR_ID && !model.PresentCollections().empty())
                attached.push_back(MakeUnitInfo(model.VendorId(), model.ProductId(), unit->serial));
        }
    }
    WriteLog(log, "list units=" + std::to_string(attached.size()));
    return attached;
}

bool SimRuntime::ChooseUnit(const std::u16string &serial)
{
    SimLog *log = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = presented_ != nullptr ? &presented_->log : nullptr;
        choice_ = serial;
    }
    WriteLog(log, "choose serial=" + SerialField(serial) + " result=1");
    return true;
}

// The unit the choice names: the first with that serial, the first unit
// without a choice, none for a serial no unit has.
SimUnit *SimRuntime::ChosenUnitLocked() const
{
    if (choice_.empty())
        return units_.front().get();
    for (const auto &unit : units_) {
        if (unit->serial == choice_)
            return unit.get();
    }
    return nullptr;
}

// The first ordinal of the process presents the unit of the choice made so
// far (the first unit without one); then ordinal 2 alone changes it.
// Where the ordinal is logged: the presented unit's log, none while the
// choice names no unit.
SimLog *SimRuntime::CallLogLocked()
{
    if (!presenting_) {
        presenting_ = true;
        PresentLocked(ChosenUnitLocked());
    }
    return presented_ != nullptr ? &presented_->log : nullptr;
}

// The process serves the unit it presents: it takes the unit it starts to
// present and lets go of the one it presented before.
void SimRuntime::PresentLocked(SimUnit *unit)
{
    if (unit == presented_)
        return;
    if (presented_ != nullptr)
        presented_->LetGo();
    presented_ = unit;
    if (unit != nullptr)
        unit->Take();
}

// Runs every unit up to `now`; what each did is logged in its log while the
// process serves it, and what the presented unit did is queued for the window
// and the callback while they watch. The other units live on unseen.
void SimRuntime::AdvanceLocked(SimTime now)
{
    for (const auto &unit : units_) {
        for (const DeviceEvent &event : unit->model.AdvanceTo(now)) {
            if (event.kind == DeviceEvent::Kind::ModeChange)
                unit->log.Write(std::string("device mode=") + ModeName(event.mode));
            else if (watching_ && unit.get() == presented_)
                QueueLocked(*unit, event);
        }
        unit->SettleIfLetGo();
    }
}

// When any unit has something due next.
std::optional<SimTime> SimRuntime::NextDueTimeLocked() const
{
    std::optional<SimTime> next;
    for (const auto &unit : units_) {
        const auto due = unit->model.NextDueTime();
        if (due && (!next || *due < *next))
            next = due;
    }
    return next;
}

bool SimRuntime::WatchedLocked(const SimUnit &unit, const SimCollection &collection) const
{
    return FilterMatches(filter_,
                         {unit.model.VendorId(), unit.model.ProductId(), collection.usage, collection.usagePage});
}

void SimRuntime::QueueLocked(SimUnit &unit, const DeviceEvent &event)
{
    if (!WatchedLocked(unit, event.collection))
        return;
    if (event.kind == DeviceEvent::Kind::InputReport && callback_ == nullptr)
        return;
    outbox_.push_back({&unit, event, window_, message_, callback_});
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
        if (const auto due = NextDueTimeLocked())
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
        delivery.unit->log.Write(line.str());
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
    delivery.unit->log.Write(line.str());
}
