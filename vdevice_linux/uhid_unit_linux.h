// One unit of the Linux virtual Q7N0 as the kernel sees it: two uhid devices,
// command (usage 1, page 0xFF01, report id 7, 8-byte reports in and out) and
// data (usage 0xFF00, page 0xFF00, unnumbered 8-byte output reports), with
// the unit's serial as their `uniq`, as a two-interface USB device shows
// through usbhid. A collection leaves by destroying its uhid device and
// arrives by creating it again, so the host sees a new hidraw node.
//
// Writes reach the unit as UHID_OUTPUT, or as UHID_SET_REPORT when the kernel
// sends output reports as SET_REPORT requests (usbhid's quirk 0x40000 for the
// Q7N0's ids): only those can be failed, which is how the unit refuses a
// write as armed. Through uhid an unnumbered report keeps the leading 0 the
// host wrote; the unit strips it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "armed_refusals.h"
#include "unit_port_linux.h"

class UhidUnit final : public LinuxUnitPort {
public:
    // `problem` hears what went wrong: a uhid call that failed, an armed
    // refusal that could not be carried out (the write came as UHID_OUTPUT).
    UhidUnit(std::string serial, std::function<void(const std::string &)> problem);
    ~UhidUnit() override; // destroys both devices
    UhidUnit(const UhidUnit &) = delete;
    UhidUnit &operator=(const UhidUnit &) = delete;

    std::optional<std::array<uint32_t, Q7N0V_COLLECTION_COUNT>> SetUnit(bool attached, uint16_t vendorId,
                                                                        uint16_t productId) override;
    std::optional<uint32_t> SetPresence(uint32_t collection, bool present) override;
    std::optional<uint32_t> SendInput(const uint8_t *report, std::size_t length) override;
    bool ArmRefusal(uint32_t collection, uint32_t command, uint32_t skip, uint32_t count) override;

    int FileOf(uint32_t collection) const override { return files_[collection]; }
    // Reads one event of the collection's uhid file; a SET_REPORT is
    // answered before its report is returned.
    std::optional<Q7N0V_OUTPUT_REPORT> TakeEvent(uint32_t collection) override;

private:
    bool Create(uint32_t collection);
    void Destroy(uint32_t collection);
    Q7N0V_OUTPUT_REPORT Received(uint32_t collection, const uint8_t *bytes, std::size_t length);

    const std::string serial_;
    const std::function<void(const std::string &)> problem_;
    uint16_t vendorId_ = 0;
    uint16_t productId_ = 0;
    std::array<int, Q7N0V_COLLECTION_COUNT> files_{-1, -1};
    std::array<uint32_t, Q7N0V_COLLECTION_COUNT> generations_{};
    uint32_t lastGeneration_ = 0;
    uint32_t sequence_ = 0;
    ArmedRefusals refusals_;
};
