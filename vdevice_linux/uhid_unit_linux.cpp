/*
 * Keeps up to two uhid devices for one unit, one open /dev/uhid file per collection, and turns
 * what the host writes to them into output reports. Attaching or bringing a collection back goes
 * through Create, and leaving goes through Destroy; both keep the file and the generation number
 * of a collection in step. The poll loop calls TakeEvent when a file is readable; Received then
 * builds the report, numbers it and asks the armed refusals about it. Input reports go the other
 * way, straight to the command collection's file.
 */
#include "uhid_unit_linux.h"

#include <fcntl.h>
#include <linux/hid.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "report_descriptors.h"

namespace {

// A short write counts as failure, since an event is only meaningful whole.
bool WriteEvent(int file, const uhid_event &event)
{
    const ssize_t written = write(file, &event, sizeof event);
    return written == static_cast<ssize_t>(sizeof event);
}

void CopyText(char *target, std::size_t room, const std::string &text)
{
    // strncpy writes no terminator when the text fills the room, so the last byte is set by hand.
    // In the 64-byte `uniq`, a longer serial is cut to 63 characters.
    std::strncpy(target, text.c_str(), room - 1);
    target[room - 1] = '\0';
}

} // namespace

UhidUnit::UhidUnit(std::string serial, std::function<void(const std::string &)> problem)
    : serial_(std::move(serial)), problem_(std::move(problem))
{}

UhidUnit::~UhidUnit()
{
    for (uint32_t collection = 0; collection < Q7N0V_COLLECTION_COUNT; ++collection)
        Destroy(collection);
}

std::optional<std::array<uint32_t, Q7N0V_COLLECTION_COUNT>> UhidUnit::SetUnit(bool attached, uint16_t vendorId,
                                                                              uint16_t productId)
{
    // Both devices go first even when the unit stays attached, so new ids always come with new
    // devices and new generations.
    for (uint32_t collection = 0; collection < Q7N0V_COLLECTION_COUNT; ++collection)
        Destroy(collection);
    // Refusals armed before a plug or unplug do not carry over; SetPresence leaves them armed.
    refusals_.Clear();
    vendorId_ = vendorId;
    productId_ = productId;
    if (attached) {
        for (uint32_t collection = 0; collection < Q7N0V_COLLECTION_COUNT; ++collection) {
            if (!Create(collection))
                return std::nullopt;
        }
    }
    // After a detach both entries are 0.
    return generations_;
}

std::optional<uint32_t> UhidUnit::SetPresence(uint32_t collection, bool present)
{
    if (collection >= Q7N0V_COLLECTION_COUNT)
        return std::nullopt;
    if (!present) {
        // Read before Destroy sets it to 0, so the caller learns which generation left; 0 means
        // the collection was already away.
        const uint32_t left = generations_[collection];
        Destroy(collection);
        return left;
    }
    // A collection that is already present keeps its device and its generation.
    if (files_[collection] < 0 && !Create(collection))
        return std::nullopt;
    return generations_[collection];
}

std::optional<uint32_t> UhidUnit::SendInput(const uint8_t *report, std::size_t length)
{
    const int file = files_[Q7N0V_COLLECTION_COMMAND];
    // An absent collection is a normal answer, while nullopt below means the kernel did not take
    // the event.
    if (file < 0)
        return Q7N0V_INPUT_NO_READER;
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<uint16_t>(std::min<std::size_t>(length, UHID_DATA_MAX));
    std::copy_n(report, event.u.input2.size, event.u.input2.data);
    if (!WriteEvent(file, event))
        return std::nullopt;
    return Q7N0V_INPUT_DELIVERED;
}

bool UhidUnit::ArmRefusal(uint32_t collection, uint32_t command, uint32_t skip, uint32_t count)
{
    return refusals_.Arm(collection, command, skip, count);
}

bool UhidUnit::Create(uint32_t collection)
{
    // Non-blocking, so that a read with no event waiting returns at once instead of stalling the
    // loop that serves all units.
    const int file = open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) {
        problem_(std::string("opening /dev/uhid failed: ") + std::strerror(errno));
        return false;
    }
    const bool command = collection == Q7N0V_COLLECTION_COMMAND;
    uhid_event event{};
    event.type = UHID_CREATE2;
    CopyText(reinterpret_cast<char *>(event.u.create2.name), sizeof event.u.create2.name,
             command ? "Vexlor Q7N0 (virtual)" : "Vexlor Q7N0 (virtual) data");
    CopyText(reinterpret_cast<char *>(event.u.create2.phys), sizeof event.u.create2.phys,
             "q7n0-vdevice/" + serial_ + (command ? "/input0" : "/input1"));
    CopyText(reinterpret_cast<char *>(event.u.create2.uniq), sizeof event.u.create2.uniq, serial_);
    const uint8_t *descriptor = command ? Q7N0_COMMAND_DESCRIPTOR : Q7N0_DATA_DESCRIPTOR;
    const std::size_t size = command ? sizeof Q7N0_COMMAND_DESCRIPTOR : sizeof Q7N0_DATA_DESCRIPTOR;
    event.u.create2.rd_size = static_cast<uint16_t>(size);
    std::copy_n(descriptor, size, event.u.create2.rd_data);
    // USB, so that the host takes it for what the device is (hidapi then
    // reads its strings from the HID device itself: uhid has no USB parent).
    event.u.create2.bus = BUS_USB;
    event.u.create2.vendor = vendorId_;
    event.u.create2.product = productId_;
    event.u.create2.version = 0x0100;
    if (!WriteEvent(file, event)) {
        // The message is built before close, which may change errno.
        problem_(std::string("UHID_CREATE2 failed: ") + std::strerror(errno));
        close(file);
        return false;
    }
    files_[collection] = file;
    // lastGeneration_ is never reset, so a number is not reused for a later device. First attach
    // gives command 1 and data 2; if data leaves and returns, it becomes 3.
    generations_[collection] = ++lastGeneration_;
    return true;
}

void UhidUnit::Destroy(uint32_t collection)
{
    if (files_[collection] < 0)
        return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    WriteEvent(files_[collection], event);
    close(files_[collection]); // closing destroys it too; the event says so at once
    files_[collection] = -1;
    generations_[collection] = 0;
}

Q7N0V_OUTPUT_REPORT UhidUnit::Received(uint32_t collection, const uint8_t *bytes, std::size_t length)
{
    Q7N0V_OUTPUT_REPORT report{};
    report.collection = collection;
    report.generation = generations_[collection];
    // One counter serves both collections, so the numbers give the order in which the unit read
    // the reports.
    report.sequence = ++sequence_;
    report.source = Q7N0V_SOURCE_WRITE;
    if (collection == Q7N0V_COLLECTION_DATA && length > 0 && bytes[0] == 0) {
        ++bytes; // the leading 0 of an unnumbered report
        --length;
    }
    report.length = static_cast<uint16_t>(length);
    std::copy_n(bytes, std::min<std::size_t>(length, Q7N0V_REPORT_BYTES), report.report);
    // A command report starts with its report id, so its command is the second byte; a data report
    // has it first once the 0 is stripped. Data bytes 00 A5 ... of length 9 become length 8 with
    // command byte A5.
    const uint8_t commandByte = collection == Q7N0V_COLLECTION_COMMAND ? report.report[1] : report.report[0];
    if (refusals_.Take(collection, commandByte))
        report.flags = Q7N0V_OUTPUT_REFUSED;
    return report;
}

std::optional<Q7N0V_OUTPUT_REPORT> UhidUnit::TakeEvent(uint32_t collection)
{
    const int file = files_[collection];
    if (file < 0)
        return std::nullopt;
    uhid_event event{};
    if (read(file, &event, sizeof event) <= 0)
        return std::nullopt;
    switch (event.type) {
    case UHID_OUTPUT: {
        Q7N0V_OUTPUT_REPORT report = Received(collection, event.u.output.data, event.u.output.size);
        if (report.flags & Q7N0V_OUTPUT_REFUSED) {
            report.flags = 0; // already taken by the kernel: it cannot fail now
            problem_("a write armed to be refused came as UHID_OUTPUT and was taken (load usbhid with "
                     "quirks=0x12cf:0x600b:0x40000 so that writes come as SET_REPORT)");
        }
        return report;
    }
    case UHID_SET_REPORT: {
        const Q7N0V_OUTPUT_REPORT report = Received(collection, event.u.set_report.data, event.u.set_report.size);
        uhid_event reply{};
        reply.type = UHID_SET_REPORT_REPLY;
        // The kernel matches the answer to its waiting request by this id.
        reply.u.set_report_reply.id = event.u.set_report.id;
        // EIO makes the host's write fail. The report is still returned, with its refused flag, so
        // the caller sees the attempt too.
        reply.u.set_report_reply.err = (report.flags & Q7N0V_OUTPUT_REFUSED) ? EIO : 0;
        WriteEvent(file, reply);
        return report;
    }
    case UHID_GET_REPORT: {
        // The unit answers no feature or input request; a failed answer at
        // once keeps the kernel from waiting for one.
        uhid_event reply{};
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = event.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
        WriteEvent(file, reply);
        return std::nullopt;
    }
    default: return std::nullopt; // start, stop, open, close
    }
}
