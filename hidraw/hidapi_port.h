// What the Linux device link asks of hidapi (hidraw backend): listing the HID
// collections, opening one node, writing and reading reports. An interface,
// so that the link's rules are tested natively against a made-up HID stack;
// hidapi_port_linux.cpp is the only file that includes hidapi's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One collection as hid_enumerate would list it. A device that holds several
// top-level collections has one hidraw node and is listed once per
// collection, with the same path; two devices that share a serial (the two
// interfaces of one USB device, or two uhid devices) have a path each.
struct HidapiEntry {
    std::string path; // the hidraw node, e.g. /dev/hidraw3; a new name after every re-creation
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::u16string serial; // the USB serial-number string (uhid: `uniq`); empty when none
    uint16_t usagePage = 0;
    uint16_t usage = 0;
};

// One open hidraw node. hidapi keeps an error text per handle that every call
// replaces, so a handle must not be used by two threads at once: the link
// serialises its calls.
class HidapiNode {
public:
    virtual ~HidapiNode() = default;
    // hid_write: the bytes written, or -1 (then `error` says why, errno kept
    // in `errorNumber`).
    virtual int Write(const uint8_t *bytes, std::size_t length) = 0;
    // hid_read_timeout: the bytes read, 0 when nothing came within
    // `timeoutMs`, -1 when the node failed (typically because it is gone).
    virtual int Read(uint8_t *buffer, std::size_t capacity, int timeoutMs) = 0;
    // Why the last call failed: "(errno) text".
    virtual std::string Error() const = 0;
    virtual int ErrorNumber() const = 0;
};

// Why a node could not be opened.
struct HidapiOpenFailure {
    int errorNumber = 0; // errno of the open; EACCES or EPERM: no permission
    std::string text;    // hidapi's or the system's text
};

class HidapiPort {
public:
    virtual ~HidapiPort() = default;
    // hid_init; false (and the reason in `error`) when the HID layer cannot be used.
    virtual bool Init(std::string &error) = 0;
    // Every collection of one vendor (every product) attached now, as hid_enumerate lists them.
    virtual std::vector<HidapiEntry> Enumerate(uint16_t vendorId) = 0;
    // hid_open_path; null with `failure` filled when it cannot be opened.
    virtual std::unique_ptr<HidapiNode> Open(const std::string &path, HidapiOpenFailure &failure) = 0;
};

// The port over the real hidapi library.
std::unique_ptr<HidapiPort> MakeHidapiPort();
