// The process's one link over the real hidapi, and the table's entry points.
#include "hidraw_link.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "boundary_guard.h"
#include "hidapi_port.h"
#include "hidraw_library.h"
#include "unit_choice.h"

namespace {

// State of the process's one link. `started` lets StartHidrawLink fill `usable`, `error`, `port`
// and `library` a single time. `library` stays null until hidapi is usable, and that null is what
// makes the entry points answer 0.
struct Link {
    std::once_flag started;
    bool usable = false;
    std::string error;
    // The library gets its own copy when it is made, while ReportException reads this one, so a
    // sink set later would reach only the exceptions reported here.
    std::function<void(const std::string &)> failureSink;
    std::unique_ptr<HidapiPort> port;
    // Made once and never destroyed, as a DLL's backend: notification
    // records must stay valid while the host still holds them.
    std::atomic<HidrawLibrary *> library{nullptr};
};

Link &TheLink()
{
    // The Link is left allocated on purpose: static destruction at exit would otherwise take the
    // port and the sink away from a watcher or reader thread that is still running.
    static Link *const link = new Link;
    return *link;
}

void ReportException(const char *boundary, const char *text)
{
    if (TheLink().failureSink)
        TheLink().failureSink(std::string("HidDevice: exception at ") + boundary + ": " + text);
}

// A call that fails inside with an exception, or comes before the link is
// started, returns 0.
template <typename Result, typename Call>
Result Guarded(const char *entryPoint, Call call)
{
    // Runs `call` on the library inside the exception boundary. The pointer is loaded anew on each
    // call, and the atomic store in StartHidrawLink ensures that a thread seeing it non-null also
    // sees the finished library.
    return GuardBoundary(
        entryPoint, Result{0},
        [&]() -> Result {
            HidrawLibrary *const library = TheLink().library.load();
            return library != nullptr ? call(*library) : Result{0};
        },
        ReportException);
}

int32_t StartWatching(uintptr_t window, uint32_t message, uint32_t)
{
    return Guarded<int32_t>("HidStartWatching",
                            [&](HidrawLibrary &library) { return library.StartWatching(window, message); });
}

// Returns after the watcher thread has been joined. The library also drops the filter and the
// input callback, so a host that starts again has to set both first.
int32_t StopWatching(uint32_t)
{
    return Guarded<int32_t>("HidStopWatching", [&](HidrawLibrary &library) { return library.StopWatching(); });
}

int32_t WriteData(uint32_t deviceId, const uint8_t *data, uint32_t length, uint32_t)
{
    return Guarded<int32_t>("HidWriteData",
                            [&](HidrawLibrary &library) { return library.WriteData(deviceId, data, length); });
}

// Sends the buffer with its own first byte as the report id, whereas WriteData puts a 0 in front.
// The query is noted before the write, so a quick reply already finds it noted. Fewer than
// REPORT_LENGTH bytes gives 0.
int32_t WriteReport(uint32_t deviceId, const uint8_t *report, uint32_t length, uint32_t)
{
    return Guarded<int32_t>("HidWriteReport",
                            [&](HidrawLibrary &library) { return library.WriteReport(deviceId, report, length); });
}

// Blocks the calling thread while the reply is awaited, with a limit of 800 ms, and returns 0 if
// none came. A buffer shorter than the reply receives just its beginning.
int32_t ReadReport(uint32_t deviceId, uint8_t *buffer, uint32_t length, uint32_t)
{
    return Guarded<int32_t>("HidReadReport",
                            [&](HidrawLibrary &library) { return library.ReadReport(deviceId, buffer, length); });
}

// A null filter returns 0 but still has an effect: it resets the stored filter to its default.
int32_t SetFilter(const DeviceFilter *filter, uint32_t)
{
    return Guarded<int32_t>("HidSetFilter", [&](HidrawLibrary &library) { return library.SetFilter(filter); });
}

int32_t SetInputCallback(InputReportCallback callback, uint32_t)
{
    return Guarded<int32_t>("HidSetInputCallback",
                            [&](HidrawLibrary &library) { return library.SetInputCallback(callback); });
}

uint32_t ListUnits(HidUnitInfo *units, uint32_t capacity)
{
    return Guarded<uint32_t>("HidListUnits",
                             [&](HidrawLibrary &library) { return CopyUnitInfos(library.ListUnits(), units, capacity); });
}

int32_t ChooseUnit(const char16_t *serial)
{
    return Guarded<int32_t>("HidChooseUnit", [&](HidrawLibrary &library) {
        // A serial that ReadChosenSerial turns down yields 0 and leaves the earlier choice in
        // place.
        const std::optional<std::u16string> chosen = ReadChosenSerial(serial);
        return chosen && library.ChooseUnit(*chosen) ? 1 : 0;
    });
}

} // namespace

bool StartHidrawLink(std::string &error)
{
    Link &link = TheLink();
    // Concurrent first callers wait here for one initialisation. A failed Init counts as done and
    // is not tried again; an exception leaves the flag unset, so the next call runs the whole
    // block once more.
    std::call_once(link.started, [&link] {
        link.port = MakeHidapiPort();
        link.usable = link.port->Init(link.error);
        if (!link.usable) {
            link.error = "the HID layer cannot be used: " + link.error;
            return;
        }
        // Stored last, after Init succeeded, because entry points on other threads may use the
        // library from this moment. It holds a reference to the port, which Link keeps alive.
        link.library = new HidrawLibrary(*link.port, HidrawLibrary::POLL_INTERVAL, link.failureSink);
    });
    error = link.error;
    return link.usable;
}

HidDeviceApi HidrawDeviceApi()
{
    // The table can be taken before the link is started, since its functions look the library up
    // at call time.
    HidDeviceApi api;
    api.startWatching = StartWatching;
    api.stopWatching = StopWatching;
    api.writeData = WriteData;
    api.writeReport = WriteReport;
    api.readReport = ReadReport;
    api.setFilter = SetFilter;
    api.setInputCallback = SetInputCallback;
    return api;
}

HidUnitChoiceApi HidrawUnitChoiceApi() { return {ListUnits, ChooseUnit}; }

std::string HidrawAccessProblem()
{
    HidrawLibrary *const library = TheLink().library.load();
    return library != nullptr ? library->AccessProblem() : std::string();
}

void SetHidrawFailureSink(std::function<void(const std::string &)> sink) { TheLink().failureSink = std::move(sink); }
