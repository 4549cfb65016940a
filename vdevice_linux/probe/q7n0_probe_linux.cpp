// q7n0-probe: drives the Linux device link (hidraw/) through the HidDeviceApi
// table and the unit calls, as the engine will, against the virtual Q7N0 in
// the Linux guest (tests/guest/). Every report is built by the updater's own
// helpers, the image read by its firmware reader.
//
//   q7n0-probe list --expect N
//       waits up to 10 s until N units are listed and prints them
//   q7n0-probe update --serial S --firmware FILE [--image FILE]
//       the whole update of unit S: version, enter-update, re-enumeration,
//       header, the paced packets, command 3, the version back; a refused
//       write or a unit that leaves in the middle starts the update again
//       (at most 3 times); with --image, the device's stored image must equal
//       the file's image byte for byte
//   q7n0-probe access
//       as a user without access to the nodes: ordinal 2 must fail and the
//       link must name the node and the udev rule
//
// Prints one line per step with the seconds since the start; "pacing" lines
// give the measured gaps between packet writes. Exit 0 when every check held.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_commands.h"
#include "firmware_check.h"
#include "update_sequence.h"
#include "hidraw_link.h"
#include "utf8_text.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const Clock::time_point g_start = Clock::now();

double Seconds() { return std::chrono::duration<double>(Clock::now() - g_start).count(); }

void Note(const char *format, ...)
{
    std::printf("%8.3f ", Seconds());
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
    std::fflush(stdout);
}

// The host's side of the link's notifications: a queue its thread reads.
class NotificationQueue final : public HidNotificationSink {
public:
    void Post(uint32_t message, uintptr_t wParam, uintptr_t lParam) override
    {
        if (message != MSG_DEVICE_MONITOR || wParam != 1)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(*reinterpret_cast<const _DEVICE_STATE *>(lParam));
        changed_.notify_all();
    }
    std::optional<_DEVICE_STATE> Next(milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return !queue_.empty(); }))
            return std::nullopt;
        const _DEVICE_STATE state = queue_.front();
        queue_.pop_front();
        return state;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<_DEVICE_STATE> queue_;
};

// The ids of the unit's two collections, as the notifications give them.
struct Collections {
    uint32_t command = 0;
    uint32_t data = 0;
    bool Complete() const { return command != 0 && data != 0; }
    void Apply(const _DEVICE_STATE &state)
    {
        uint32_t &slot = state.usage == COMMAND_USAGE ? command : data;
        if (state.state == 1)
            slot = state.dwDeviceID;
        else if (slot == state.dwDeviceID)
            slot = 0;
    }
};

class Probe {
public:
    explicit Probe(const std::u16string &serial) : serial_(serial) {}

    bool Open()
    {
        std::string error;
        if (!StartHidrawLink(error)) {
            Note("FAIL %s", error.c_str());
            return false;
        }
        api_ = HidrawDeviceApi();
        units_ = HidrawUnitChoiceApi();
        units_.chooseUnit(serial_.c_str());
        const DeviceFilter filter = MakeQ7N0Filter();
        api_.setFilter(&filter, 0);
        if (api_.startWatching(NotificationSinkHandle(queue_), MSG_DEVICE_MONITOR, 0) == 0) {
            Note("FAIL ordinal 2 found no unit: %s", HidrawAccessProblem().c_str());
            return false;
        }
        return WaitComplete(milliseconds(5000));
    }

    // Waits for notifications until both collections are present; true when they are.
    bool WaitComplete(milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!ids_.Complete()) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            const auto state = queue_.Next(std::max(left, milliseconds(0)));
            if (!state)
                return false;
            ids_.Apply(*state);
            Note("notify id=%u state=%u usage=%04x", state->dwDeviceID, state->state, state->usage);
        }
        return true;
    }

    // Takes the notifications that come within `period`: what a failed write
    // brings (the unit that left) is known before the next step.
    void Settle(milliseconds period)
    {
        const auto deadline = Clock::now() + period;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left <= milliseconds(0))
                return;
            if (const auto state = queue_.Next(left)) {
                ids_.Apply(*state);
                Note("notify id=%u state=%u usage=%04x", state->dwDeviceID, state->state, state->usage);
            }
        }
    }

    // Waits until the unit has left (some removal) and come back whole.
    std::optional<double> WaitReenumeration(milliseconds limit)
    {
        const double began = Seconds();
        const auto deadline = Clock::now() + limit;
        bool left = false;
        while (!left || !ids_.Complete()) {
            const auto rest = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            const auto state = queue_.Next(std::max(rest, milliseconds(0)));
            if (!state)
                return std::nullopt;
            left |= state->state == 0;
            ids_.Apply(*state);
            Note("notify id=%u state=%u usage=%04x", state->dwDeviceID, state->state, state->usage);
        }
        return Seconds() - began;
    }

    // The version query as the engine makes it: "%d%d" of bytes 1 and 2.
    std::optional<std::string> Version()
    {
        Report query = MakeCommandReport(COMMAND_VERSION_QUERY);
        if (api_.writeReport(ids_.command, query.data(), REPORT_LENGTH, 0) == 0)
            return std::nullopt;
        std::this_thread::sleep_for(milliseconds(VERSION_SEND_WAIT_MS));
        if (api_.readReport(ids_.command, query.data(), REPORT_LENGTH, 0) == 0 || query[1] == 0x80)
            return std::nullopt;
        return std::to_string(query[1]) + std::to_string(query[2]);
    }

    bool Command(uint8_t command)
    {
        const Report report = MakeCommandReport(command);
        return api_.writeReport(ids_.command, report.data(), REPORT_LENGTH, 0) != 0;
    }

    // Header and packets with the updater's waits; the gaps between the
    // starts of two packet writes are measured. False at a refused write or
    // a unit that left (a notification came).
    bool Transfer(const FirmwareImage &image)
    {
        const Report header = MakeTransferHeader(image.size);
        if (api_.writeReport(ids_.command, header.data(), REPORT_LENGTH, 0) == 0) {
            Note("refused header");
            return false;
        }
        std::this_thread::sleep_for(milliseconds(HEADER_WAIT_MS));
        const std::size_t packets = PacketCount(image.size);
        std::vector<double> shortGaps, longGaps;
        Clock::time_point last{};
        bool lastWasLong = false;
        for (std::size_t index = 0; index < packets; ++index) {
            const Report packet = MakeDataPacket(image, index);
            const Clock::time_point at = Clock::now();
            if (index > 0)
                (lastWasLong ? longGaps : shortGaps).push_back(std::chrono::duration<double, std::milli>(at - last).count());
            last = at;
            if (api_.writeData(ids_.data, packet.data(), REPORT_LENGTH, 0) == 0) {
                Note("refused packet %zu of %zu", index, packets);
                return false;
            }
            lastWasLong = index % PACKETS_PER_LONG_WAIT == 0;
            std::this_thread::sleep_for(milliseconds(lastWasLong ? PACKET_LONG_WAIT_MS : PACKET_WAIT_MS));
        }
        Note("sent %zu packets", packets);
        NotePacing("short", PACKET_WAIT_MS, shortGaps);
        NotePacing("long", PACKET_LONG_WAIT_MS, longGaps);
        return true;
    }

    // Through the whole update, starting again after a refused write or a
    // unit that left; the version it answers after command 3.
    std::optional<std::string> Update(const FirmwareImage &image)
    {
        for (int attempt = 0; attempt <= 3; ++attempt) {
            if (attempt > 0) {
                Note("restart %d", attempt);
                Settle(milliseconds(500));
            }
            if (!ids_.Complete() && !WaitComplete(milliseconds(15000))) {
                Note("FAIL the unit did not come back");
                return std::nullopt;
            }
            if (!Command(COMMAND_ENTER_UPDATE)) {
                Note("refused enter-update");
                continue;
            }
            const auto into = WaitReenumeration(milliseconds(15000));
            if (!into) {
                Note("FAIL no re-enumeration into update mode");
                return std::nullopt;
            }
            Note("re-enumeration into update mode seen in %.3f s", *into);
            if (!Transfer(image))
                continue;
            std::this_thread::sleep_for(milliseconds(100));
            const auto stored = Version();
            Note("version in update mode after the transfer: %s", stored ? stored->c_str() : "none");
            if (!stored || !Command(COMMAND_3))
                continue;
            const auto back = WaitReenumeration(milliseconds(15000));
            if (!back) {
                Note("FAIL no re-enumeration after command 3");
                return std::nullopt;
            }
            Note("re-enumeration into the application seen in %.3f s", *back);
            return Version();
        }
        Note("FAIL no update after 3 restarts");
        return std::nullopt;
    }

    void Close() { api_.stopWatching(0); }

private:
    static void NotePacing(const char *kind, uint32_t waitMs, std::vector<double> gaps)
    {
        if (gaps.empty())
            return;
        std::sort(gaps.begin(), gaps.end());
        double sum = 0;
        for (double gap : gaps)
            sum += gap;
        Note("pacing %s wait=%u ms gaps=%zu mean=%.3f min=%.3f median=%.3f p99=%.3f max=%.3f ms", kind, waitMs,
             gaps.size(), sum / static_cast<double>(gaps.size()), gaps.front(), gaps[gaps.size() / 2],
             gaps[gaps.size() * 99 / 100], gaps.back());
    }

    std::u16string serial_;
    HidDeviceApi api_;
    HidUnitChoiceApi units_;
    NotificationQueue queue_;
    Collections ids_;
};

std::string Narrow(const char16_t *text)
{
    std::string out;
    for (; *text != u'\0'; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

int List(unsigned expected)
{
    std::string error;
    if (!StartHidrawLink(error)) {
        Note("FAIL %s", error.c_str());
        return 7;
    }
    const HidUnitChoiceApi units = HidrawUnitChoiceApi();
    std::vector<HidUnitInfo> listed(16);
    uint32_t count = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    do {
        count = units.listUnits(listed.data(), static_cast<uint32_t>(listed.size()));
    } while (count != expected && Clock::now() < deadline && (std::this_thread::sleep_for(milliseconds(50)), true));
    for (uint32_t index = 0; index < std::min<uint32_t>(count, 16); ++index)
        Note("unit serial=%s vendor=%04x product=%04x", Narrow(listed[index].serial).c_str(), listed[index].vendorId,
             listed[index].productId);
    Note("%s %u units listed, %u expected", count == expected ? "OK" : "FAIL", count, expected);
    return count == expected ? 0 : 1;
}

bool SameAsImage(const std::string &path, const FirmwareImage &image)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const bool same = stored.size() == image.size && std::equal(stored.begin(), stored.end(), image.bytes.begin());
    Note("%s stored image %s: %zu bytes, the file's image %zu bytes, %s", same ? "OK" : "FAIL", path.c_str(),
         stored.size(), image.size, same ? "byte for byte the same" : "different");
    return same;
}

int Update(const std::string &serial, const std::string &firmware, const std::string &imagePath)
{
    const CheckedFirmwareImage checked = ReadFirmwareFile(Utf8ToUtf16(firmware));
    if (checked.status != FirmwareFileStatus::Valid) {
        Note("FAIL the firmware %s is refused", firmware.c_str());
        return 5;
    }
    Probe probe(Utf8ToUtf16(serial));
    if (!probe.Open())
        return 3;
    const auto before = probe.Version();
    Note("version before: %s", before ? before->c_str() : "none");
    const auto after = probe.Update(checked.image);
    probe.Close();
    Note("version after: %s", after ? after->c_str() : "none");
    if (!after)
        return 1;
    return imagePath.empty() || SameAsImage(imagePath, checked.image) ? 0 : 1;
}

int Access()
{
    std::string error;
    if (!StartHidrawLink(error)) {
        Note("FAIL %s", error.c_str());
        return 7;
    }
    const HidDeviceApi api = HidrawDeviceApi();
    const DeviceFilter filter = MakeQ7N0Filter();
    api.setFilter(&filter, 0);
    NotificationQueue queue;
    const int32_t started = api.startWatching(NotificationSinkHandle(queue), MSG_DEVICE_MONITOR, 0);
    const std::string problem = HidrawAccessProblem();
    const bool named = problem.find("/dev/hidraw") != std::string::npos &&
                       problem.find("70-q7n0.rules") != std::string::npos;
    Note("ordinal 2 returned %d; the link says: %s", started, problem.c_str());
    Note("%s", started == 0 && named ? "OK refused, naming the node and the rule" : "FAIL");
    api.stopWatching(0);
    return started == 0 && named ? 0 : 1;
}

std::string Option(int argc, char **argv, const char *name)
{
    for (int index = 2; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], name) == 0)
            return argv[index + 1];
    }
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    SetHidrawFailureSink([](const std::string &line) { Note("%s", line.c_str()); });
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list")
        return List(static_cast<unsigned>(std::strtoul(Option(argc, argv, "--expect").c_str(), nullptr, 10)));
    if (command == "update")
        return Update(Option(argc, argv, "--serial"), Option(argc, argv, "--firmware"), Option(argc, argv, "--image"));
    if (command == "access")
        return Access();
    std::fprintf(stderr, "usage: q7n0-probe list --expect N | update --serial S --firmware FILE [--image FILE] | access\n");
    return 2;
}
