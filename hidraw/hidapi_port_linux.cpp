// The hidapi port over Debian's libhidapi-hidraw, and the listing of the
// hidraw nodes from sysfs in place of hid_enumerate (hidraw_listing.h).
#include "hidapi_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "hidraw_listing.h"

namespace {

std::string Narrow(const wchar_t *text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (; *text != L'\0'; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

std::string ErrnoText(int number) { return "(" + std::to_string(number) + ") " + std::strerror(number); }

// hidapi 0.13 keeps one error text for the whole process, which hid_init and
// hid_open_path free and replace without a lock: two threads in them at once
// free it twice. Every call of those goes through this lock.
std::mutex &GlobalCallLock()
{
    static std::mutex lock;
    return lock;
}

// A whole sysfs file; false when it cannot be read (its device has gone).
// Plain reads: a stream's buffer throws when a read fails, as one does
// (ENODEV) for a device that goes meanwhile.
bool ReadWholeFile(const std::string &path, std::string &contents)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    contents.clear();
    char chunk[4096];
    ssize_t length = 0;
    while ((length = read(file, chunk, sizeof chunk)) > 0)
        contents.append(chunk, static_cast<size_t>(length));
    close(file);
    return length == 0;
}

// The names in /sys/class/hidraw ("hidraw0", ...) in the order of their numbers.
std::vector<std::string> HidrawNodes()
{
    std::vector<std::pair<unsigned long, std::string>> numbered;
    if (DIR *const folder = opendir("/sys/class/hidraw")) {
        while (const dirent *entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.rfind("hidraw", 0) == 0)
                numbered.emplace_back(std::strtoul(name.c_str() + 6, nullptr, 10), name);
        }
        closedir(folder);
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> names;
    for (const auto &entry : numbered)
        names.push_back(entry.second);
    return names;
}

class HidapiDevice final : public HidapiNode {
public:
    explicit HidapiDevice(hid_device *device) : device_(device) {}
    ~HidapiDevice() override { hid_close(device_); }
    HidapiDevice(const HidapiDevice &) = delete;
    HidapiDevice &operator=(const HidapiDevice &) = delete;

    int Write(const uint8_t *bytes, std::size_t length) override
    {
        errno = 0;
        const int written = hid_write(device_, bytes, length);
        Note(written);
        return written;
    }

    int Read(uint8_t *buffer, std::size_t capacity, int timeoutMs) override
    {
        errno = 0;
        const int read = hid_read_timeout(device_, buffer, capacity, timeoutMs);
        Note(read);
        return read;
    }

    std::string Error() const override { return error_; }
    int ErrorNumber() const override { return errorNumber_; }

private:
    // errno is taken first: hidapi's own text comes through calls that may change it.
    void Note(int result)
    {
        if (result >= 0)
            return;
        errorNumber_ = errno;
        const std::string text = Narrow(hid_error(device_));
        error_ = errorNumber_ != 0 ? ErrnoText(errorNumber_) : text;
    }

    hid_device *device_;
    std::string error_;
    int errorNumber_ = 0;
};

class RealHidapiPort final : public HidapiPort {
public:
    ~RealHidapiPort() override
    {
        if (initialised_)
            hid_exit();
    }

    bool Init(std::string &error) override
    {
        std::lock_guard<std::mutex> lock(GlobalCallLock());
        if (hid_init() != 0) {
            error = "hid_init failed: " + Narrow(hid_error(nullptr));
            return false;
        }
        initialised_ = true;
        return true;
    }

    // Every hidraw node of the vendor, from /sys/class/hidraw/<node>/device:
    // the HID device's uevent and report descriptor. A node whose device
    // goes meanwhile is left out; the next listing sees it gone.
    std::vector<HidapiEntry> Enumerate(uint16_t vendorId) override
    {
        std::vector<HidapiEntry> entries;
        for (const std::string &node : HidrawNodes()) {
            const std::string device = "/sys/class/hidraw/" + node + "/device/";
            std::string uevent, descriptor;
            if (!ReadWholeFile(device + "uevent", uevent) || !ReadWholeFile(device + "report_descriptor", descriptor))
                continue;
            const std::vector<HidapiEntry> found = EntriesOfNode(
                "/dev/" + node, vendorId, uevent, std::vector<uint8_t>(descriptor.begin(), descriptor.end()));
            entries.insert(entries.end(), found.begin(), found.end());
        }
        return entries;
    }

    std::unique_ptr<HidapiNode> Open(const std::string &path, HidapiOpenFailure &failure) override
    {
        std::lock_guard<std::mutex> lock(GlobalCallLock());
        errno = 0;
        hid_device *const device = hid_open_path(path.c_str());
        if (device == nullptr) {
            failure.errorNumber = errno;
            failure.text = errno != 0 ? ErrnoText(errno) : Narrow(hid_error(nullptr));
            return nullptr;
        }
        return std::make_unique<HidapiDevice>(device);
    }

private:
    bool initialised_ = false;
};

} // namespace

std::unique_ptr<HidapiPort> MakeHidapiPort() { return std::make_unique<RealHidapiPort>(); }
