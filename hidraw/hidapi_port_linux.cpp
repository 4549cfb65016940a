// The hidapi port over Debian's libhidapi-hidraw.
#include "hidapi_port.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::u16string FromWide(const wchar_t *text)
{
    std::u16string out;
    if (text == nullptr)
        return out;
    for (; *text != L'\0'; ++text) {
        const auto c = static_cast<char32_t>(*text); // wchar_t holds UTF-32 here
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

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
        if (hid_init() != 0) {
            error = "hid_init failed: " + Narrow(hid_error(nullptr));
            return false;
        }
        initialised_ = true;
        return true;
    }

    std::vector<HidapiEntry> Enumerate(uint16_t vendorId) override
    {
        std::vector<HidapiEntry> entries;
        hid_device_info *const first = hid_enumerate(vendorId, 0);
        for (const hid_device_info *info = first; info != nullptr; info = info->next) {
            entries.push_back({info->path != nullptr ? info->path : "", info->vendor_id, info->product_id,
                               FromWide(info->serial_number), info->usage_page, info->usage});
        }
        hid_free_enumeration(first);
        return entries;
    }

    std::unique_ptr<HidapiNode> Open(const std::string &path, HidapiOpenFailure &failure) override
    {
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
