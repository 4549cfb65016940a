// One unit of the Linux virtual Q7N0 behind a USB gadget: a configfs HID
// gadget with two interfaces, command and data, with the unit's serial as
// its USB serial number, bound to a gadget controller (dummy_hcd's
// dummy_udc.0 in the guest), so that the host's side of the unit is usbhid,
// the kernel's real USB HID driver, as for a real Q7N0.
//
// As for a real device the two interfaces come and go together: the unit
// leaves when the gadget is unbound from its controller and arrives when it
// is bound again, which the host sees as a disconnection and a new
// enumeration with new hidraw nodes. The first of the model's two planned
// removals (or arrivals) does it; the second finds it done.
//
// The host's writes arrive over the interrupt OUT endpoints through
// /dev/hidgN (usbhid strips the leading 0 of an unnumbered report itself);
// the version answer goes out on the command interface's IN endpoint. A
// gadget cannot fail a write, so it refuses to arm a refusal. Needs root,
// configfs mounted at /sys/kernel/config, and usb_f_hid.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "unit_port_linux.h"

class GadgetUnit final : public LinuxUnitPort {
public:
    // `problem` hears what went wrong: a configfs write, a device file.
    GadgetUnit(std::string serial, std::function<void(const std::string &)> problem);
    ~GadgetUnit() override; // unbinds and removes the gadget
    GadgetUnit(const GadgetUnit &) = delete;
    GadgetUnit &operator=(const GadgetUnit &) = delete;

    std::optional<std::array<uint32_t, Q7N0V_COLLECTION_COUNT>> SetUnit(bool attached, uint16_t vendorId,
                                                                        uint16_t productId) override;
    std::optional<uint32_t> SetPresence(uint32_t collection, bool present) override;
    std::optional<uint32_t> SendInput(const uint8_t *report, std::size_t length) override;
    bool ArmRefusal(uint32_t collection, uint32_t command, uint32_t skip, uint32_t count) override;

    int FileOf(uint32_t collection) const override { return files_[collection]; }
    std::optional<Q7N0V_OUTPUT_REPORT> TakeEvent(uint32_t collection) override;

private:
    bool MakeGadget();
    void RemoveGadget();
    bool Bind();
    void Unbind();
    bool Write(const std::string &path, const void *bytes, std::size_t length);
    bool Write(const std::string &path, const std::string &text) { return Write(path, text.data(), text.size()); }

    const std::string serial_;
    const std::function<void(const std::string &)> problem_;
    const std::string root_; // the gadget's folder in configfs
    bool made_ = false;
    bool bound_ = false;
    std::array<int, Q7N0V_COLLECTION_COUNT> files_{-1, -1};
    std::array<uint32_t, Q7N0V_COLLECTION_COUNT> generations_{};
    uint32_t lastGeneration_ = 0;
    uint32_t sequence_ = 0;
};
