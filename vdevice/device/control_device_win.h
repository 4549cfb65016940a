// User mode's end of the bus driver's control device (vdevice_protocol.h):
// one overlapped handle, typed calls, and the pending take of output reports.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vdevice_protocol.h"
#include "scoped_handles_win.h"

class ControlDevice {
public:
    // Opens \\.\Q7N0VirtualControl; false with Error() set when the driver is not there.
    bool Open();
    const std::string &Error() const { return error_; }

    std::optional<Q7N0V_STATE> State();
    std::optional<Q7N0V_STATE> SetUnit(uint32_t unit, bool attached, uint16_t vendorId = 0, uint16_t productId = 0,
                                       const std::wstring &serial = {});
    std::optional<Q7N0V_PRESENCE_RESULT> SetPresence(uint32_t unit, uint32_t collection, bool present);
    std::optional<uint32_t> SendInput(uint32_t unit, const uint8_t *report, uint32_t length); // Q7N0V_INPUT_*
    bool ResetUnit(uint32_t unit);
    bool ArmRefusal(const Q7N0V_REFUSAL &refusal);

    // The take of output reports runs in the background: Start it, wait for
    // TakeEvent() to be signalled, then Finish it for the reports.
    bool StartTake(uint32_t unit);
    HANDLE TakeEvent() const { return takeEvent_.Get(); }
    std::vector<Q7N0V_OUTPUT_REPORT> FinishTake();
    // Ends a pending take and waits until the driver has let go of its buffer.
    void CancelTake();

private:
    bool Call(uint32_t code, const void *input, DWORD inputLength, void *output, DWORD outputLength, DWORD &returned,
              const char *what);
    template <typename Reply, typename Request>
    std::optional<Reply> Exchange(uint32_t code, const Request &request, const char *what);

    UniqueHandle device_;
    UniqueHandle callEvent_;
    UniqueHandle takeEvent_;
    OVERLAPPED takeOverlapped_{};
    bool takePending_ = false;
    Q7N0V_TAKE_REQUEST takeRequest_{};
    std::array<Q7N0V_OUTPUT_REPORT, Q7N0V_MAX_TAKE> takeBuffer_{};
    std::string error_;
};
