/*
 * Presents one unit to the host as a USB HID gadget built in configfs and moves its reports
 * through the device files that exist while it is bound. SetUnit drops any binding, makes the tree
 * if needed, writes the ids and binds; SetPresence only binds or unbinds. SendInput and TakeEvent
 * then use the descriptors that Bind left in files_, where -1 means not open. A failure in
 * configfs or in opening a device file is described in words to the problem callback.
 */
#include "gadget_unit_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "report_descriptors.h"

namespace {

constexpr const char *GADGETS = "/sys/kernel/config/usb_gadget/";
// The interfaces in the order of their collections: command, data.
constexpr const char *FUNCTIONS[Q7N0V_COLLECTION_COUNT] = {"hid.command", "hid.data"};

// Gives the form in which the ids are written to configfs: 0x12CF becomes "0x12cf", six characters
// that fit the buffer with their terminator.
std::string Hex4(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value));
    return text;
}

// The first gadget controller the system has (dummy_hcd's "dummy_udc.0").
std::string FirstController()
{
    // Stays empty when the folder cannot be opened or holds no controller; Bind reports that case.
    // The dot test skips "." and "..".
    std::string name;
    if (DIR *folder = opendir("/sys/class/udc")) {
        while (const dirent *entry = readdir(folder)) {
            if (entry->d_name[0] != '.') {
                name = entry->d_name;
                break;
            }
        }
        closedir(folder);
    }
    return name;
}

} // namespace

// root_ is built from the member serial_, because the parameter has been moved from by then. This
// relies on serial_ being declared before root_.
GadgetUnit::GadgetUnit(std::string serial, std::function<void(const std::string &)> problem)
    : serial_(std::move(serial)), problem_(std::move(problem)), root_(std::string(GADGETS) + "q7n0-" + serial_)
{}

GadgetUnit::~GadgetUnit() { RemoveGadget(); }

bool GadgetUnit::Write(const std::string &path, const void *bytes, std::size_t length)
{
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // The value must go out in a single write, as configfs takes an attribute whole; a short count
    // is a failure.
    const bool written = file >= 0 && write(file, bytes, length) == static_cast<ssize_t>(length);
    if (!written)
        problem_("writing " + path + " failed: " + std::strerror(errno));
    if (file >= 0)
        close(file);
    return written;
}

// The gadget's configfs tree: ids, strings, one configuration with both
// interfaces. Made once; the ids are written again at each plugging in.
bool GadgetUnit::MakeGadget()
{
    if (made_)
        return true;
    const std::string english = root_ + "/strings/0x409";
    const std::string config = root_ + "/configs/c.1";
    // Parents come before their children, since mkdir makes one level at a time. A folder that
    // already exists is accepted.
    for (const std::string &folder : {root_, english, config, config + "/strings/0x409"}) {
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            problem_("making " + folder + " failed: " + std::strerror(errno));
            return false;
        }
    }
    made_ = true; // from here on RemoveGadget has something to remove
    bool ok = Write(root_ + "/bcdUSB", "0x0200") && Write(root_ + "/bcdDevice", "0x0100") &&
              Write(english + "/serialnumber", serial_) && Write(english + "/manufacturer", "Vexlor") &&
              Write(english + "/product", "Q7N0 (virtual, USB gadget)") &&
              Write(config + "/strings/0x409/configuration", "Q7N0");
    for (uint32_t collection = 0; ok && collection < Q7N0V_COLLECTION_COUNT; ++collection) {
        const std::string function = root_ + "/functions/" + FUNCTIONS[collection];
        if (mkdir(function.c_str(), 0755) != 0 && errno != EEXIST) {
            problem_("making " + function + " failed (is usb_f_hid loaded?): " + std::strerror(errno));
            return false;
        }
        const bool command = collection == Q7N0V_COLLECTION_COMMAND;
        // The attributes are written before the symlink below, because the HID function refuses
        // changes once it is linked into a configuration. The descriptor is binary, so its size is
        // passed along instead of being taken from a string.
        ok = Write(function + "/protocol", "0") && Write(function + "/subclass", "0") &&
             Write(function + "/report_length", "8") &&
             Write(function + "/report_desc", command ? Q7N0_COMMAND_DESCRIPTOR : Q7N0_DATA_DESCRIPTOR,
                   command ? sizeof Q7N0_COMMAND_DESCRIPTOR : sizeof Q7N0_DATA_DESCRIPTOR);
        const std::string link = config + "/" + FUNCTIONS[collection];
        if (ok && symlink(function.c_str(), link.c_str()) != 0 && errno != EEXIST) {
            problem_("linking " + link + " failed: " + std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

void GadgetUnit::RemoveGadget()
{
    Unbind();
    if (!made_)
        return;
    const std::string config = root_ + "/configs/c.1";
    // configfs takes its tree apart from the leaves up.
    for (const char *function : FUNCTIONS)
        unlink((config + "/" + function).c_str());
    // rmdir is enough although these folders show attribute files: configfs removes those itself.
    // The symlinks had to go first, as a linked function cannot be removed.
    rmdir((config + "/strings/0x409").c_str());
    rmdir(config.c_str());
    for (const char *function : FUNCTIONS)
        rmdir((root_ + "/functions/" + function).c_str());
    rmdir((root_ + "/strings/0x409").c_str());
    rmdir(root_.c_str());
    made_ = false;
}

// Binding enumerates the gadget on the host and makes its /dev/hidgN, one a
// function, numbered by the function's minor (its configfs `dev`, "245:0").
bool GadgetUnit::Bind()
{
    if (bound_)
        return true;
    const std::string controller = FirstController();
    if (controller.empty()) {
        problem_("no USB gadget controller in /sys/class/udc (is dummy_hcd loaded?)");
        return false;
    }
    // Writing a controller's name to UDC is what attaches the gadget; the ids and functions must
    // be in place by now.
    if (!Write(root_ + "/UDC", controller))
        return false;
    bound_ = true;
    for (uint32_t collection = 0; collection < Q7N0V_COLLECTION_COUNT; ++collection) {
        std::ifstream dev(root_ + "/functions/" + FUNCTIONS[collection] + "/dev");
        unsigned major = 0, minor = 0;
        char colon = 0;
        if (!(dev >> major >> colon >> minor)) {
            problem_(std::string("reading the device number of ") + FUNCTIONS[collection] + " failed");
            return false;
        }
        const std::string path = "/dev/hidg" + std::to_string(minor);
        // devtmpfs makes the node as the gadget binds; allow it a moment.
        for (int attempt = 0; files_[collection] < 0 && attempt < 100; ++attempt) {
            // Up to 100 tries 10 ms apart give each file about a second. O_NONBLOCK lets SendInput
            // and TakeEvent return at once when the endpoint is full or empty.
            files_[collection] = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (files_[collection] < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (files_[collection] < 0) {
            problem_("opening " + path + " failed: " + std::strerror(errno));
            return false;
        }
        // The counter runs on across bindings and is shared by both collections: the first binding
        // gives command 1 and data 2, the next one 3 and 4.
        generations_[collection] = ++lastGeneration_;
    }
    return true;
}

// The gadget's device files go with the binding: closed first.
void GadgetUnit::Unbind()
{
    for (int &file : files_) {
        if (file >= 0)
            close(file);
        file = -1;
    }
    // A lone newline stands for an empty controller name, which detaches the gadget.
    if (bound_)
        Write(root_ + "/UDC", "\n");
    bound_ = false;
}

std::optional<std::array<uint32_t, Q7N0V_COLLECTION_COUNT>> GadgetUnit::SetUnit(bool attached, uint16_t vendorId,
                                                                                uint16_t productId)
{
    // Unbinding first makes plugging in an attached unit a fresh enumeration, so the host reads
    // the new ids. A pulled-out unit returns zero for both generations, while lastGeneration_
    // keeps counting.
    Unbind();
    generations_ = {};
    if (!attached)
        return generations_;
    if (!MakeGadget() || !Write(root_ + "/idVendor", Hex4(vendorId)) || !Write(root_ + "/idProduct", Hex4(productId)) ||
        !Bind())
        return std::nullopt;
    return generations_;
}

std::optional<uint32_t> GadgetUnit::SetPresence(uint32_t collection, bool present)
{
    if (collection >= Q7N0V_COLLECTION_COUNT)
        return std::nullopt;
    if (present) {
        // When the other collection's arrival has already bound the gadget, this changes nothing
        // and the generation from that binding is returned.
        if (!Bind())
            return std::nullopt;
        return generations_[collection];
    }
    // What left keeps its generation for the log; both interfaces leave at once.
    const uint32_t left = generations_[collection];
    // With generations 1 and 2, removing the command collection closes both files and returns 1;
    // removing the data collection afterwards finds nothing bound and returns 2.
    Unbind();
    return left;
}

std::optional<uint32_t> GadgetUnit::SendInput(const uint8_t *report, std::size_t length)
{
    const int file = files_[Q7N0V_COLLECTION_COMMAND];
    if (file < 0)
        return Q7N0V_INPUT_NO_READER;
    // Nothing is kept here for a later try, so Q7N0V_INPUT_QUEUED is not among the outcomes, and
    // on an overflow it is this new report that is not sent.
    const ssize_t written = write(file, report, length);
    if (written == static_cast<ssize_t>(length))
        return Q7N0V_INPUT_DELIVERED;
    // The IN endpoint still holds the last answer, which the host has not read.
    if (written < 0 && errno == EAGAIN)
        return Q7N0V_INPUT_OVERFLOW;
    return std::nullopt;
}

bool GadgetUnit::ArmRefusal(uint32_t, uint32_t, uint32_t, uint32_t)
{
    problem_("a unit behind a USB gadget cannot refuse a write: the refusal settings need the uhid unit");
    return false;
}

std::optional<Q7N0V_OUTPUT_REPORT> GadgetUnit::TakeEvent(uint32_t collection)
{
    const int file = files_[collection];
    if (file < 0)
        return std::nullopt;
    // Larger than a report, so that a longer write still shows its real length, up to 64 bytes.
    uint8_t bytes[64];
    const ssize_t length = read(file, bytes, sizeof bytes);
    // Covers an empty endpoint as well as a read error; the caller sees no event in both cases.
    if (length <= 0)
        return std::nullopt;
    Q7N0V_OUTPUT_REPORT report{};
    report.collection = collection;
    report.generation = generations_[collection];
    // One count for both collections, which goes on when the unit is unplugged and plugged in
    // again.
    report.sequence = ++sequence_;
    report.source = Q7N0V_SOURCE_WRITE;
    report.length = static_cast<uint16_t>(length);
    // At most eight bytes are copied and the rest stays zero from the initialisation: a 3-byte
    // write leaves five zero bytes, and a 10-byte write keeps its first eight with length 10.
    std::copy_n(bytes, std::min<std::size_t>(static_cast<std::size_t>(length), Q7N0V_REPORT_BYTES), report.report);
    return report;
}
