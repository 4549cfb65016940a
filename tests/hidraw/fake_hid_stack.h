// A made-up hidraw stack behind the hidapi seam: devices whose collections
// hid_enumerate lists, nodes that record what was written to them, answer
// version queries, vanish, and come back under new or reused names.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hidapi_port.h"

// What lies behind one node name: one device, as long as it is not gone.
struct FakeDevice {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> written;
    std::deque<std::vector<uint8_t>> inputs;
    bool gone = false;
    int vanishAtWrite = -1;          // this write fails as the device leaves (-1: none)
    std::function<void()> vanish;    // unplugs it
    uint8_t versionMajor = 1;
    uint8_t versionMinor = 4;

    std::vector<std::vector<uint8_t>> Written();
};

class FakeHidStack final : public HidapiPort {
public:
    // A device at `path` with these collections (usage page, usage), all of
    // one serial; a path already used is a new device under a reused name.
    std::shared_ptr<FakeDevice> Plug(const std::string &path, const std::u16string &serial,
                                     const std::vector<std::pair<uint16_t, uint16_t>> &pairs,
                                     uint16_t productId = 0x600B);
    // The Q7N0's two collections as two nodes of one serial.
    void PlugUnit(const std::string &commandPath, const std::string &dataPath, const std::u16string &serial);
    // The device behind `path` leaves: unlisted, its handles fail.
    void Unplug(const std::string &path);
    // Both collections of a unit are destroyed and made again at once, under
    // these names (the old ones or new ones).
    void Recreate(const std::string &commandBefore, const std::string &dataBefore, const std::string &commandAfter,
                  const std::string &dataAfter, const std::u16string &serial);
    // The device at `path` leaves in the middle of its write number `write` (from 0).
    void VanishAtWrite(const std::string &path, int write);
    std::shared_ptr<FakeDevice> DeviceAt(const std::string &path);
    // Opens of this path fail with this errno.
    void RefuseOpen(const std::string &path, int errorNumber);
    // The next `count` listings throw, as a read of a vanishing file can.
    void BreakListings(int count);

    bool Init(std::string &error) override;
    std::vector<HidapiEntry> Enumerate(uint16_t vendorId) override;
    std::unique_ptr<HidapiNode> Open(const std::string &path, HidapiOpenFailure &failure) override;

private:
    std::shared_ptr<FakeDevice> PlugLocked(const std::string &path, const std::u16string &serial,
                                           const std::vector<std::pair<uint16_t, uint16_t>> &pairs,
                                           uint16_t productId);
    void UnplugLocked(const std::string &path);

    std::mutex mutex_;
    std::vector<HidapiEntry> entries_;
    std::map<std::string, std::shared_ptr<FakeDevice>> devices_;
    std::map<std::string, int> refusedOpens_;
    int brokenListings_ = 0;
};
