#include "hid_library_win.h"
#include "wide_text_win.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

#include "device_filter_match.h"
#include "hid_scan_win.h"
#include "unit_listing.h"

namespace {

// The updater looks at the reply 900 ms after its read; the wait for it ends
// well before, and the reply is copied before ordinal 6 returns.
constexpr std::chrono::milliseconds REPLY_TIMEOUT(800);

FoundCollection FoundOf(const ScannedCollection &scanned)
{
    return {FromWide(scanned.path), scanned.identity.usage, scanned.identity.usagePage, FromWide(scanned.unit),
            {scanned.identity.vendorId, scanned.identity.productId, FromWide(scanned.serial)}};
}

std::chrono::milliseconds Now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// How a collection is named in the lines of its failures.
std::string CollectionName(const CollectionIdentity &identity)
{
    if (identity.usage == COMMAND_USAGE && identity.usagePage == COMMAND_USAGE_PAGE)
        return "the command collection";
    if (identity.usage == DATA_USAGE && identity.usagePage == DATA_USAGE_PAGE)
        return "the data collection";
    char name[64];
    std::snprintf(name, sizeof name, "the collection of usage %04x, page %04x", static_cast<unsigned>(identity.usage),
                  static_cast<unsigned>(identity.usagePage));
    return name;
}

} // namespace

int32_t HidLibrary::SetFilter(const DeviceFilter *filter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    filter_ = filter != nullptr ? *filter : DeviceFilter{};
    return filter != nullptr ? 1 : 0;
}

int32_t HidLibrary::SetInputCallback(InputReportCallback callback)
{
    callback_ = callback;
    return 1;
}

// Scans the HID stack (without the lock: it takes a while), lets the chooser
// pick the collections of one unit, then opens those that are new, closes
// those gone or no longer chosen, and returns the changes with their ids.
// Closed collections are handed back to be released by the caller without
// the lock, since that waits for their readers.
std::vector<_DEVICE_STATE> HidLibrary::Rescan(Closed &closed)
{
    DeviceFilter filter;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filter = filter_;
    }
    const std::vector<ScannedCollection> matching = ScanHidCollections(scanFailures_, filter);
    std::vector<FoundCollection> found;
    for (const ScannedCollection &scanned : matching)
        found.push_back(FoundOf(scanned));
    std::vector<FoundCollection> present;
    std::vector<std::u16string> reopened;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const FoundCollection &chosen : chooser_.Choose(found, Now())) {
        const auto scanned = std::find_if(matching.begin(), matching.end(), [&](const ScannedCollection &entry) {
            return FromWide(entry.path) == chosen.path;
        });
        const auto open = open_.find(chosen.path);
        if (open != open_.end() && open->second->DeviceGone()) {
            // Its device went away and one is back under the same path before
            // a scan saw it gone: the old handle is of no more use. It is
            // closed (a removal) and the path opened anew (an arrival).
            closed.push_back(std::move(open->second));
            open_.erase(open);
            reopened.push_back(chosen.path);
        }
        if (open_.count(chosen.path) == 0) {
            auto collection = HidCollection::Open(
                scanned->path, CollectionName(scanned->identity),
                [this](const uint8_t *report, std::size_t length) { DeliverInput(report, length); }, scanFailures_);
            if (!collection)
                continue; // not ours to use (held exclusively, or gone again)
            open_.emplace(chosen.path, std::move(collection));
        }
        present.push_back(chosen);
    }
    scanFailures_.EndPass();
    for (auto entry = open_.begin(); entry != open_.end();) {
        const bool stillThere = std::any_of(present.begin(), present.end(),
                                            [&](const FoundCollection &kept) { return kept.path == entry->first; });
        if (stillThere) {
            ++entry;
        } else {
            closed.push_back(std::move(entry->second));
            entry = open_.erase(entry);
        }
    }
    return TrackLocked(present, reopened);
}

// The changes the tracker sees. Collections opened anew under a path it knows
// leave first, so that they come back with new ids.
std::vector<_DEVICE_STATE> HidLibrary::TrackLocked(const std::vector<FoundCollection> &present,
                                                   const std::vector<std::u16string> &reopened)
{
    if (reopened.empty())
        return tracker_.Update(present);
    std::vector<FoundCollection> staying;
    std::copy_if(present.begin(), present.end(), std::back_inserter(staying), [&](const FoundCollection &found) {
        return std::find(reopened.begin(), reopened.end(), found.path) == reopened.end();
    });
    std::vector<_DEVICE_STATE> changes = tracker_.Update(staying);
    const std::vector<_DEVICE_STATE> arrivals = tracker_.Update(present);
    changes.insert(changes.end(), arrivals.begin(), arrivals.end());
    return changes;
}

int32_t HidLibrary::StartWatching(uintptr_t window, uint32_t message)
{
    EndWatching(); // a second start replaces the first
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chooser_.SetChoice(choice_);
    }
    Closed closed;
    Rescan(closed); // what changed while nobody watched is announced below as it is now
    std::vector<_DEVICE_STATE> arrivals;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (open_.empty())
            return 0; // the right device is not attached
        watching_ = true;
        window_ = window;
        message_ = message;
        arrivals = tracker_.PresentAsArrivals();
    }
    std::lock_guard<std::mutex> monitorLock(monitorMutex_);
    // The arrivals are posted from the monitor thread, after this call.
    const bool started =
        monitor_.Start([this, arrivals] { PostNotifications(arrivals); }, [this] { return OnDeviceChange(); });
    if (!started) {
        std::lock_guard<std::mutex> lock(mutex_);
        watching_ = false;
        return 0;
    }
    return 1;
}

int32_t HidLibrary::StopWatching()
{
    EndWatching();
    std::lock_guard<std::mutex> lock(mutex_);
    filter_ = DeviceFilter{};
    callback_ = nullptr;
    return 1;
}

// Every unit of the vendor, not only those the filter selects: a unit of
// another model is listed as such. A scan of its own, so that a listing while
// the library watches changes nothing of what it presents.
std::vector<HidUnitInfo> HidLibrary::ListUnits()
{
    std::vector<FoundCollection> found;
    for (const ScannedCollection &scanned : ScanVendorCollections(listFailures_, Q7N0_VENDOR_ID))
        found.push_back(FoundOf(scanned));
    listFailures_.EndPass();
    return ::ListUnits(found);
}

bool HidLibrary::ChooseUnit(const std::u16string &serial)
{
    std::lock_guard<std::mutex> lock(mutex_);
    choice_ = serial;
    return true;
}

void HidLibrary::EndWatching()
{
    {
        std::lock_guard<std::mutex> monitorLock(monitorMutex_);
        monitor_.Stop();
    }
    Closed closed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watching_ = false;
        for (auto &entry : open_)
            closed.push_back(std::move(entry.second));
        open_.clear();
    }
    // Released here, outside the lock: each waits for its reader thread.
}

unsigned HidLibrary::OnDeviceChange()
{
    Closed closed;
    PostNotifications(Rescan(closed));
    std::lock_guard<std::mutex> lock(mutex_);
    const auto waitLeft = chooser_.WaitLeft(Now());
    // A millisecond more, so that the scan comes when the wait has ended.
    return waitLeft ? static_cast<unsigned>(waitLeft->count()) + 1 : 0;
}

void HidLibrary::PostNotifications(const std::vector<_DEVICE_STATE> &changes)
{
    uintptr_t window = 0;
    uint32_t message = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!watching_)
            return;
        window = window_;
        message = message_;
    }
    for (const _DEVICE_STATE &change : changes)
        PostMessageW(reinterpret_cast<HWND>(window), message, 1, reinterpret_cast<LPARAM>(ring_.Store(change)));
}

std::shared_ptr<HidCollection> HidLibrary::Find(uint32_t deviceId)
{
    if (deviceId == 0 || deviceId > 0xFFFF)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto path = tracker_.PathOf(static_cast<uint16_t>(deviceId));
    if (!path)
        return nullptr;
    const auto entry = open_.find(*path);
    return entry != open_.end() ? entry->second : nullptr;
}

int32_t HidLibrary::WriteData(uint32_t deviceId, const uint8_t *data, uint32_t length)
{
    const auto collection = data != nullptr && length >= REPORT_LENGTH ? Find(deviceId) : nullptr;
    return collection && collection->WriteWithoutReportId(data, REPORT_LENGTH) ? 1 : 0;
}

int32_t HidLibrary::WriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length)
{
    const auto collection = report != nullptr && length >= REPORT_LENGTH ? Find(deviceId) : nullptr;
    if (!collection)
        return 0;
    collection->Replies().NoteQuerySent();
    return collection->WriteOutputReport(report, REPORT_LENGTH) ? 1 : 0;
}

int32_t HidLibrary::ReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length)
{
    const auto collection = buffer != nullptr ? Find(deviceId) : nullptr;
    if (!collection)
        return 0;
    const auto reply = collection->Replies().TakeReply(REPLY_TIMEOUT);
    if (!reply)
        return 0;
    std::copy_n(reply->begin(), std::min<std::size_t>(length, reply->size()), buffer);
    return 1;
}

void HidLibrary::DeliverInput(const uint8_t *report, std::size_t length)
{
    if (const InputReportCallback callback = callback_.load())
        callback(0, report, length);
}
