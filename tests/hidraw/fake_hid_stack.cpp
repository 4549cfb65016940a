/*
 * Simulates hidraw nodes in memory, so that listing, opening, reading, writing and unplugging can
 * be driven from a test. The stack keeps the listed entries and a map from path to device, both
 * under its own mutex; each device guards its queues and its gone flag with another. Open hands
 * out a handle that shares the device, and unplugging marks that device gone and wakes its
 * readers. Where both mutexes are needed, the stack's is taken first and the device's second.
 */
#include "fake_hid_stack.h"

#include <stdexcept>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "hid_device_api.h"

namespace {

// Shares ownership of the device, so a handle opened before an unplug keeps meeting the old, gone
// device even when its path names a new one.
class FakeHandle final : public HidapiNode {
public:
    explicit FakeHandle(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}

    // A version query (report 7, command 0x80) is answered as the device does.
    int Write(const uint8_t *bytes, std::size_t length) override
    {
        std::unique_lock<std::mutex> lock(device_->mutex);
        if (device_->gone)
            return Fail(ENODEV);
        // The number of writes recorded so far is the index of this one: with vanishAtWrite 3,
        // writes 0 to 2 succeed and the fourth call fails unrecorded. The default of -1 matches no
        // size.
        if (static_cast<int>(device_->written.size()) == device_->vanishAtWrite) {
            // The callback ends in UnplugLocked, which locks this same device mutex, so the lock
            // must be released first or the thread would block on itself. The copy is taken while
            // the lock still guards the field.
            const std::function<void()> vanish = device_->vanish;
            lock.unlock();
            vanish();
            return Fail(ENODEV);
        }
        device_->written.emplace_back(bytes, bytes + length);
        if (length == REPORT_LENGTH && bytes[0] == 7 && bytes[1] == 0x80) {
            // The reply waits in the queue for a later Read; versions 1 and 4 give 7 1 4 0 0 0 0
            // 0.
            device_->inputs.push_back({7, device_->versionMajor, device_->versionMinor, 0, 0, 0, 0, 0});
            device_->changed.notify_all();
        }
        return static_cast<int>(length);
    }

    int Read(uint8_t *buffer, std::size_t capacity, int timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(device_->mutex);
        // The wait gives up the lock, so a write or an unplug on another thread can get in and end
        // it early.
        device_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return device_->gone || !device_->inputs.empty(); });
        // Checked before the queue: once the device is gone, replies still queued are no longer
        // delivered. A plain timeout returns 0 instead of an error.
        if (device_->gone)
            return Fail(EIO);
        if (device_->inputs.empty())
            return 0;
        const std::vector<uint8_t> input = device_->inputs.front();
        device_->inputs.pop_front();
        // The report has already left the queue, so whatever does not fit in a smaller buffer is
        // lost.
        const std::size_t count = std::min(capacity, input.size());
        std::copy_n(input.begin(), count, buffer);
        return static_cast<int>(count);
    }

    std::string Error() const override { return "(" + std::to_string(errorNumber_) + ") " + std::strerror(errorNumber_); }
    int ErrorNumber() const override { return errorNumber_; }

private:
    // Keeps the number for Error and ErrorNumber; a later success does not reset it.
    int Fail(int number)
    {
        errorNumber_ = number;
        return -1;
    }

    std::shared_ptr<FakeDevice> device_;
    int errorNumber_ = 0;
};

} // namespace

std::vector<std::vector<uint8_t>> FakeDevice::Written()
{
    // The copy is made under the lock, so a test can inspect it while other threads go on writing.
    std::lock_guard<std::mutex> lock(mutex);
    return written;
}

std::shared_ptr<FakeDevice> FakeHidStack::Plug(const std::string &path, const std::u16string &serial,
                                               const std::vector<std::pair<uint16_t, uint16_t>> &pairs,
                                               uint16_t productId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return PlugLocked(path, serial, pairs, productId);
}

// Expects mutex_ to be held. It is split from Plug because the mutex is not recursive and Recreate
// needs several steps under one lock.
std::shared_ptr<FakeDevice> FakeHidStack::PlugLocked(const std::string &path, const std::u16string &serial,
                                                     const std::vector<std::pair<uint16_t, uint16_t>> &pairs,
                                                     uint16_t productId)
{
    auto device = std::make_shared<FakeDevice>();
    devices_[path] = device;
    // A path with two usage pairs gets two entries but a single device, so both collections share
    // one node and one write record.
    for (const auto &pair : pairs)
        entries_.push_back({path, Q7N0_VENDOR_ID, productId, serial, pair.first, pair.second});
    return device;
}

void FakeHidStack::PlugUnit(const std::string &commandPath, const std::string &dataPath, const std::u16string &serial)
{
    // These are two separate locks, so a listing in between can see the command collection alone.
    Plug(commandPath, serial, {{COMMAND_USAGE_PAGE, COMMAND_USAGE}});
    Plug(dataPath, serial, {{DATA_USAGE_PAGE, DATA_USAGE}});
}

void FakeHidStack::Unplug(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    UnplugLocked(path);
}

void FakeHidStack::Recreate(const std::string &commandBefore, const std::string &dataBefore,
                            const std::string &commandAfter, const std::string &dataAfter,
                            const std::u16string &serial)
{
    // One lock covers all four steps, so no listing sees the unit absent. Unplugging comes first
    // because it works by path: with reused names it would otherwise remove the new devices.
    std::lock_guard<std::mutex> lock(mutex_);
    UnplugLocked(commandBefore);
    UnplugLocked(dataBefore);
    PlugLocked(commandAfter, serial, {{COMMAND_USAGE_PAGE, COMMAND_USAGE}}, Q7N0_PRODUCT_ID);
    PlugLocked(dataAfter, serial, {{DATA_USAGE_PAGE, DATA_USAGE}}, Q7N0_PRODUCT_ID);
}

void FakeHidStack::VanishAtWrite(const std::string &path, int write)
{
    // The path must be plugged already, since the result is used without a null check. DeviceAt
    // has released the stack's mutex by the time the device's is taken.
    const std::shared_ptr<FakeDevice> device = DeviceAt(path);
    std::lock_guard<std::mutex> lock(device->mutex);
    device->vanishAtWrite = write;
    // Goes by path when it fires, and holds a plain pointer to the stack, which must outlive the
    // handles that may call it.
    device->vanish = [this, path] { Unplug(path); };
}

void FakeHidStack::UnplugLocked(const std::string &path)
{
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const HidapiEntry &entry) { return entry.path == path; }),
                   entries_.end());
    const auto device = devices_.find(path);
    if (device == devices_.end())
        return;
    {
        // Set under the device mutex so that a reader about to wait cannot miss the change. The
        // lock ends before the erase below, which may destroy the device and its mutex.
        std::lock_guard<std::mutex> deviceLock(device->second->mutex);
        device->second->gone = true;
    }
    device->second->changed.notify_all();
    devices_.erase(device);
}

std::shared_ptr<FakeDevice> FakeHidStack::DeviceAt(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto device = devices_.find(path);
    return device != devices_.end() ? device->second : nullptr;
}

void FakeHidStack::RefuseOpen(const std::string &path, int errorNumber)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The refusal belongs to the path, so it outlasts unplugging and plugging again.
    refusedOpens_[path] = errorNumber;
}

bool FakeHidStack::Init(std::string &) { return true; }

void FakeHidStack::BreakListings(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    brokenListings_ = count;
}

std::vector<HidapiEntry> FakeHidStack::Enumerate(uint16_t vendorId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Each failing listing uses up one count: after BreakListings(1) the next call throws and the
    // one after it lists normally.
    if (brokenListings_ > 0) {
        --brokenListings_;
        throw std::runtime_error("the listing broke");
    }
    std::vector<HidapiEntry> listed;
    // Vendor 0 matches every vendor, as in hid_enumerate.
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(listed),
                 [&](const HidapiEntry &entry) { return vendorId == 0 || entry.vendorId == vendorId; });
    return listed;
}

std::unique_ptr<HidapiNode> FakeHidStack::Open(const std::string &path, HidapiOpenFailure &failure)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto refused = refusedOpens_.find(path);
    const auto device = devices_.find(path);
    // A refusal wins over a missing device, and a path with neither gives ENOENT. Zero means the
    // open goes ahead.
    const int number = refused != refusedOpens_.end() ? refused->second : device == devices_.end() ? ENOENT : 0;
    if (number != 0) {
        failure = {number, "(" + std::to_string(number) + ") " + std::strerror(number)};
        return nullptr;
    }
    return std::make_unique<FakeHandle>(device->second);
}
