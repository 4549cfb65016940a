#include "hidraw_library.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <set>

#include "boundary_guard.h"
#include "device_filter_match.h"
#include "unit_listing.h"
#include "utf8_text.h"

namespace {

// The engine looks at the reply 900 ms after its read; the wait for it ends
// well before, and the reply is copied before ordinal 6 returns.
constexpr std::chrono::milliseconds REPLY_TIMEOUT(800);

std::chrono::milliseconds Now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// One node can hold several collections, so a collection is its node and its
// usage pair: "/dev/hidraw3 ff00:ff00".
std::u16string CollectionKey(const HidapiEntry &entry)
{
    char pair[16];
    std::snprintf(pair, sizeof pair, " %04x:%04x", static_cast<unsigned>(entry.usagePage),
                  static_cast<unsigned>(entry.usage));
    return Utf8ToUtf16(entry.path + pair);
}

std::string CollectionName(uint16_t usage, uint16_t usagePage)
{
    if (usage == COMMAND_USAGE && usagePage == COMMAND_USAGE_PAGE)
        return "the command collection";
    if (usage == DATA_USAGE && usagePage == DATA_USAGE_PAGE)
        return "the data collection";
    char name[64];
    std::snprintf(name, sizeof name, "the collection of usage %04x, page %04x", static_cast<unsigned>(usage),
                  static_cast<unsigned>(usagePage));
    return name;
}

bool NoPermission(int errorNumber) { return errorNumber == EACCES || errorNumber == EPERM; }

} // namespace

HidrawLibrary::HidrawLibrary(HidapiPort &port, std::chrono::milliseconds pollInterval,
                             std::function<void(const std::string &)> failure)
    : port_(port), pollInterval_(pollInterval), failure_(std::move(failure))
{}

HidrawLibrary::~HidrawLibrary() { EndWatching(); }

int32_t HidrawLibrary::SetFilter(const DeviceFilter *filter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    filter_ = filter != nullptr ? *filter : DeviceFilter{};
    return filter != nullptr ? 1 : 0;
}

int32_t HidrawLibrary::SetInputCallback(InputReportCallback callback)
{
    callback_ = callback;
    return 1;
}

// The collections the filter selects (null: all of them), keyed for the
// tracker; `byKey` says where each lies.
std::vector<FoundCollection> HidrawLibrary::Found(const std::vector<HidapiEntry> &entries, const DeviceFilter *filter,
                                                  std::map<std::u16string, Presented> &byKey) const
{
    std::vector<FoundCollection> found;
    for (const HidapiEntry &entry : entries) {
        if (filter != nullptr &&
            !FilterMatches(*filter, {entry.vendorId, entry.productId, entry.usage, entry.usagePage}))
            continue;
        const std::u16string key = CollectionKey(entry);
        if (byKey.count(key) != 0)
            continue;
        byKey[key] = {entry.path, CollectionName(entry.usage, entry.usagePage)};
        // No device-node key: the units group by vendor, product and serial.
        found.push_back({key, entry.usage, entry.usagePage, u"", {entry.vendorId, entry.productId, entry.serial}});
    }
    return found;
}

// Lists the collections (without the lock), lets the chooser pick one unit's,
// opens the nodes that are new or whose device failed them, and hands the
// nodes no longer used to the caller, to be closed without the lock.
std::vector<_DEVICE_STATE> HidrawLibrary::Rescan(Closed &closed)
{
    DeviceFilter filter;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filter = filter_;
    }
    const std::vector<HidapiEntry> entries =
        filter.vendorId <= 0xFFFF ? port_.Enumerate(static_cast<uint16_t>(filter.vendorId)) : std::vector<HidapiEntry>{};
    std::map<std::u16string, Presented> byKey;
    const std::vector<FoundCollection> found = Found(entries, &filter, byKey);

    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> reopened;
    std::vector<FoundCollection> present;
    std::map<std::u16string, Presented> presented;
    for (const FoundCollection &chosen : chooser_.Choose(found, Now())) {
        const Presented &where = byKey.at(chosen.path);
        const auto open = nodes_.find(where.path);
        if (open != nodes_.end() && open->second->Gone()) {
            // Its device left and a device is back under the same name before
            // a listing missed it: the old handle is of no more use.
            closed.push_back(std::move(open->second));
            nodes_.erase(open);
            reopened.insert(where.path);
        }
        if (nodes_.count(where.path) == 0) {
            std::shared_ptr<HidrawNode> node = OpenLocked(where.path, chosen);
            if (!node)
                continue;
            nodes_.emplace(where.path, std::move(node));
        }
        present.push_back(chosen);
        presented.emplace(chosen.path, where);
    }
    for (auto node = nodes_.begin(); node != nodes_.end();) {
        const bool used = std::any_of(presented.begin(), presented.end(),
                                      [&](const auto &entry) { return entry.second.path == node->first; });
        if (used) {
            ++node;
        } else {
            closed.push_back(std::move(node->second));
            node = nodes_.erase(node);
        }
    }
    for (auto refused = refusedOpens_.begin(); refused != refusedOpens_.end();) {
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const HidapiEntry &entry) { return entry.path == refused->first; });
        refused = listed ? std::next(refused) : refusedOpens_.erase(refused);
    }
    presented_ = std::move(presented);

    // Collections of a reopened node leave first, so that they come back with new ids.
    std::vector<FoundCollection> staying;
    std::copy_if(present.begin(), present.end(), std::back_inserter(staying),
                 [&](const FoundCollection &kept) { return reopened.count(presented_.at(kept.path).path) == 0; });
    std::vector<_DEVICE_STATE> changes = tracker_.Update(staying);
    if (staying.size() != present.size()) {
        const std::vector<_DEVICE_STATE> arrivals = tracker_.Update(present);
        changes.insert(changes.end(), arrivals.begin(), arrivals.end());
    }
    return changes;
}

std::shared_ptr<HidrawNode> HidrawLibrary::OpenLocked(const std::string &path, const FoundCollection &found)
{
    HidrawNode::Callbacks callbacks;
    callbacks.input = [this](const uint8_t *report, std::size_t length) { DeliverInput(report, length); };
    callbacks.gone = [this] { Wake(); };
    callbacks.failure = [this](const std::string &line) { Fail(line); };
    HidapiOpenFailure failure;
    std::unique_ptr<HidrawNode> node = HidrawNode::Open(port_, path, std::move(callbacks), failure);
    if (node)
        return node;
    const std::string what = CollectionName(found.usage, found.usagePage) + " of the unit " +
                             (found.identity.serial.empty() ? "without serial" : Utf16ToUtf8(found.identity.serial));
    if (NoPermission(failure.errorNumber)) {
        accessProblem_ = "cannot open " + path + ", " + what + ": " + failure.text +
                         ". The udev rule 70-q7n0.rules gives the logged-in user access to the Q7N0's hidraw "
                         "nodes: install it into /etc/udev/rules.d/ (the q7n0-cli package does), then plug the unit "
                         "in again.";
    }
    std::string &said = refusedOpens_[path];
    if (said != failure.text) { // each node's failure once, for as long as it recurs
        said = failure.text;
        Fail("HidDevice: opening " + path + " (" + what + ") failed: " + failure.text);
    }
    return nullptr;
}

int32_t HidrawLibrary::StartWatching(uintptr_t window, uint32_t message)
{
    EndWatching(); // a second start replaces the first
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chooser_.SetChoice(choice_);
        accessProblem_.clear();
    }
    Closed closed;
    Rescan(closed); // what changed while nobody watched is announced below as it is now
    std::vector<_DEVICE_STATE> arrivals;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (nodes_.empty())
            return 0; // the right device is not attached, or none of its nodes opens
        sink_ = reinterpret_cast<HidNotificationSink *>(window);
        message_ = message;
        arrivals = tracker_.PresentAsArrivals();
    }
    std::lock_guard<std::mutex> watchLock(watchMutex_);
    {
        std::lock_guard<std::mutex> wakeLock(wakeMutex_);
        stopWatcher_ = false;
        wakeRequested_ = false;
    }
    // The arrivals are posted from the watcher, after this call has returned.
    watcher_ = std::thread([this, arrivals] {
        GuardBoundary(
            "the hidraw watcher", [&] { Watch(arrivals); },
            [this](const char *boundary, const char *text) {
                Fail(std::string("HidDevice: exception at ") + boundary + ": " + text);
            });
    });
    return 1;
}

void HidrawLibrary::Watch(std::vector<_DEVICE_STATE> arrivals)
{
    Post(arrivals);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wakeChanged_.wait_for(lock, pollInterval_, [this] { return wakeRequested_ || stopWatcher_; });
            if (stopWatcher_)
                return;
            wakeRequested_ = false;
        }
        // A listing that fails is said and tried again at the next poll: the
        // watching goes on.
        GuardBoundary(
            "the hidraw listing",
            [this] {
                Closed closed;
                Post(Rescan(closed));
                // The closed nodes are released here, outside the lock: each joins its reader.
            },
            [this](const char *boundary, const char *text) {
                Fail(std::string("HidDevice: exception at ") + boundary + ": " + text);
            });
    }
}

void HidrawLibrary::Wake()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        wakeRequested_ = true;
    }
    wakeChanged_.notify_all();
}

void HidrawLibrary::Post(const std::vector<_DEVICE_STATE> &changes)
{
    HidNotificationSink *sink = nullptr;
    uint32_t message = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sink = sink_;
        message = message_;
    }
    if (sink == nullptr)
        return;
    for (const _DEVICE_STATE &change : changes)
        sink->Post(message, 1, reinterpret_cast<uintptr_t>(ring_.Store(change)));
}

int32_t HidrawLibrary::StopWatching()
{
    EndWatching();
    std::lock_guard<std::mutex> lock(mutex_);
    filter_ = DeviceFilter{};
    callback_ = nullptr;
    return 1;
}

void HidrawLibrary::EndWatching()
{
    {
        std::lock_guard<std::mutex> watchLock(watchMutex_);
        {
            std::lock_guard<std::mutex> wakeLock(wakeMutex_);
            stopWatcher_ = true;
        }
        wakeChanged_.notify_all();
        if (watcher_.joinable())
            watcher_.join();
    }
    Closed closed;
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = nullptr;
    for (auto &node : nodes_)
        closed.push_back(std::move(node.second));
    nodes_.clear();
    presented_.clear();
    // The nodes close when `closed` goes, after the lock: their readers take no lock of ours.
}

// Every unit of the vendor, not only those the filter selects: a unit of
// another model is listed as such. Nothing watched is touched.
std::vector<HidUnitInfo> HidrawLibrary::ListUnits()
{
    std::map<std::u16string, Presented> byKey;
    return ::ListUnits(Found(port_.Enumerate(Q7N0_VENDOR_ID), nullptr, byKey));
}

bool HidrawLibrary::ChooseUnit(const std::u16string &serial)
{
    std::lock_guard<std::mutex> lock(mutex_);
    choice_ = serial;
    return true;
}

std::string HidrawLibrary::AccessProblem() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accessProblem_;
}

std::shared_ptr<HidrawNode> HidrawLibrary::Find(uint32_t deviceId, std::string &name)
{
    if (deviceId == 0 || deviceId > 0xFFFF)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto key = tracker_.PathOf(static_cast<uint16_t>(deviceId));
    const auto where = key ? presented_.find(*key) : presented_.end();
    if (where == presented_.end())
        return nullptr;
    const auto node = nodes_.find(where->second.path);
    if (node == nodes_.end() || node->second->Gone())
        return nullptr;
    name = where->second.name;
    return node->second;
}

// hidapi sends a report whose first byte is its id; an unnumbered report goes
// with a leading 0 that the kernel's USB driver strips (uhid hands it on).
int32_t HidrawLibrary::WriteData(uint32_t deviceId, const uint8_t *data, uint32_t length)
{
    std::string name;
    const auto node = data != nullptr && length >= REPORT_LENGTH ? Find(deviceId, name) : nullptr;
    if (!node)
        return 0;
    std::array<uint8_t, REPORT_LENGTH + 1> unnumbered{};
    std::copy_n(data, REPORT_LENGTH, unnumbered.begin() + 1);
    return node->Write(unnumbered.data(), unnumbered.size(), name.c_str()) ? 1 : 0;
}

int32_t HidrawLibrary::WriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length)
{
    std::string name;
    const auto node = report != nullptr && length >= REPORT_LENGTH ? Find(deviceId, name) : nullptr;
    if (!node)
        return 0;
    node->Replies().NoteQuerySent();
    return node->Write(report, REPORT_LENGTH, name.c_str()) ? 1 : 0;
}

int32_t HidrawLibrary::ReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length)
{
    std::string name;
    const auto node = buffer != nullptr ? Find(deviceId, name) : nullptr;
    if (!node)
        return 0;
    const auto reply = node->Replies().TakeReply(REPLY_TIMEOUT);
    if (!reply)
        return 0;
    std::copy_n(reply->begin(), std::min<std::size_t>(length, reply->size()), buffer);
    return 1;
}

void HidrawLibrary::DeliverInput(const uint8_t *report, std::size_t length)
{
    if (const InputReportCallback callback = callback_.load())
        callback(0, report, length);
}

void HidrawLibrary::Fail(const std::string &line) const
{
    if (failure_)
        failure_(line);
}
