// The Linux virtual Q7N0: every unit of a settings file as two uhid devices,
// each run by the simulated device's model on a real clock (the bridge of the
// Windows virtual device, over uhid instead of the bus driver).
//
//   q7n0-vdevice [--settings <file>] [--gadget]
//       settings as the simulated HidDevice.dll reads them (default: the file
//       named by Q7N0_SIM_SETTINGS, else the defaults); each `unit` line adds
//       a unit; a unit's serial is its settings' `serial`, else Q7N0V00000001,
//       Q7N0V00000002, ... by its place. Runs until SIGTERM or SIGINT, then
//       destroys its devices. Needs /dev/uhid (root); with --gadget each unit
//       is a configfs USB HID gadget on the system's gadget controller
//       instead (one unit for dummy_hcd's one controller).
//
// The logs have the simulated library's format, times in ms since this
// process started (vdevice/README.md lists the lines of the bridge).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device_bridge.h"
#include "gadget_unit_linux.h"
#include "sim_units.h"
#include "uhid_unit_linux.h"
#include "utf8_text.h"

namespace {

struct RunningUnit {
    std::unique_ptr<SimLog> log;
    std::unique_ptr<LinuxUnitPort> port;
    std::unique_ptr<DeviceBridge> bridge;
};

std::string SerialOf(const SimSettings &settings, std::size_t index)
{
    // uhid carries the serial as UTF-8 in its `uniq`.
    if (!settings.serial.empty())
        return Utf16ToUtf8(settings.serial);
    char serial[32];
    std::snprintf(serial, sizeof serial, "Q7N0V%08zu", index + 1);
    return serial;
}

void SayProblem(const std::string &text) { std::fprintf(stderr, "q7n0-vdevice: %s\n", text.c_str()); }

// SIGTERM and SIGINT come through a file, so that the loop's poll sees them.
int BlockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

int Run(const std::string &settingsPath, bool gadget)
{
    const int stopFile = BlockStopSignals();
    const auto start = std::chrono::steady_clock::now();
    const auto now = [start] { return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - start); };

    std::vector<RunningUnit> units;
    const std::vector<SimUnitSource> sources = LoadSimUnits(settingsPath);
    for (std::size_t index = 0; index < sources.size(); ++index) {
        const SimUnitSource &source = sources[index];
        RunningUnit unit;
        unit.log = std::make_unique<SimLog>(source.settings.settings.logPath, start);
        if (!unit.log->OpenError().empty())
            SayProblem(unit.log->OpenError());
        const std::string serial = SerialOf(source.settings.settings, index);
        if (gadget)
            unit.port = std::make_unique<GadgetUnit>(serial, SayProblem);
        else
            unit.port = std::make_unique<UhidUnit>(serial, SayProblem);
        unit.bridge = std::make_unique<DeviceBridge>(source.settings, source.source, *unit.port, *unit.log);
        if (!unit.bridge->Start(now())) {
            SayProblem("unit " + std::to_string(index + 1) + " could not be plugged in");
            return 1;
        }
        units.push_back(std::move(unit));
    }
    std::printf("q7n0-vdevice: %zu units running\n", units.size());
    std::fflush(stdout);

    for (;;) {
        std::vector<pollfd> files{{stopFile, POLLIN, 0}};
        std::vector<std::pair<std::size_t, uint32_t>> owners{{0, 0}};
        std::optional<SimTime> due;
        for (std::size_t index = 0; index < units.size(); ++index) {
            for (uint32_t collection = 0; collection < Q7N0V_COLLECTION_COUNT; ++collection) {
                if (units[index].port->FileOf(collection) >= 0) {
                    files.push_back({units[index].port->FileOf(collection), POLLIN, 0});
                    owners.emplace_back(index, collection);
                }
            }
            const auto next = units[index].bridge->NextDueTime();
            if (next && (!due || *next < *due))
                due = next;
        }
        int timeout = -1;
        if (due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now()).count();
            timeout = left <= 0 ? 0 : static_cast<int>(left);
        }
        if (poll(files.data(), files.size(), timeout) < 0 && errno != EINTR) {
            SayProblem(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (files[0].revents & POLLIN)
            break;
        for (std::size_t slot = 1; slot < files.size(); ++slot) {
            if ((files[slot].revents & POLLIN) == 0)
                continue;
            RunningUnit &unit = units[owners[slot].first];
            if (const auto report = unit.port->TakeEvent(owners[slot].second))
                unit.bridge->OnOutputReport(*report, now(), now());
        }
        for (RunningUnit &unit : units)
            unit.bridge->AdvanceTo(now());
    }
    for (RunningUnit &unit : units) {
        unit.bridge->Stop();
        unit.log->Write("close");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string settingsPath;
    bool gadget = false;
    if (const char *fromEnvironment = std::getenv("Q7N0_SIM_SETTINGS"))
        settingsPath = fromEnvironment;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--settings") == 0 && index + 1 < argc) {
            settingsPath = argv[++index];
        } else if (std::strcmp(argv[index], "--gadget") == 0) {
            gadget = true;
        } else {
            std::fprintf(stderr, "usage: q7n0-vdevice [--settings <file>] [--gadget]\n");
            return 2;
        }
    }
    return Run(settingsPath, gadget);
}
