// The end of the session during an update: from the enter-update command on,
// through the wait for the device and while the worker sends packets, the
// window refuses to close or to let the session end; when it ends anyway the
// worker stops before its next packet and never sends the enter-update
// command again. The device library is a set of test doubles whose third data
// write holds the worker until the test lets it go.
#include "main_window_host.h"
#include "wide_text_win.h"
#include "wine_check.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int HELD_PACKET = 2; // the worker waits inside this data write

using namespace std::chrono_literals;

std::atomic<int> dataWrites{0};
std::atomic<int> enterUpdateCommands{0};

// The held write, as the worker and the test see it.
std::mutex heldMutex;
std::condition_variable heldChanged;
bool packetReached = false;
bool packetReleased = false;

void Signal(bool &flag)
{
    {
        std::lock_guard<std::mutex> lock(heldMutex);
        flag = true;
    }
    heldChanged.notify_all();
}

bool WaitFor(const bool &flag)
{
    std::unique_lock<std::mutex> lock(heldMutex);
    return heldChanged.wait_for(lock, 10s, [&flag] { return flag; });
}

int32_t HIDDEVICE_CALL WriteData(uint32_t, const uint8_t *, uint32_t, uint32_t)
{
    if (dataWrites++ == HELD_PACKET) {
        Signal(packetReached);
        WaitFor(packetReleased);
    }
    return 1;
}
int32_t HIDDEVICE_CALL WriteReport(uint32_t, const uint8_t *report, uint32_t, uint32_t)
{
    if (report[1] == 0x30)
        ++enterUpdateCommands;
    return 1;
}

CBrambloDlg *dialog = nullptr;

// One Intel HEX data record of 16 bytes at `address`, with its checksum.
std::string DataRecord(unsigned address, unsigned char first)
{
    char line[64];
    unsigned sum = 16 + (address >> 8) + (address & 0xFF);
    int length = std::snprintf(line, sizeof line, ":10%04X00", address);
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned byte = (first + i) & 0xFF;
        sum += byte;
        length += std::snprintf(line + length, sizeof line - length, "%02X", byte);
    }
    std::snprintf(line + length, sizeof line - length, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line;
}

// 64 bytes in four records after the address record the reader skips: nine
// packets, in VexlorQ7N0.hex of a folder of its own; the folder, ending in a
// backslash, is where the window then looks for it.
std::u16string WriteFirmwareFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"end_session_test\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::ofstream file((folder + L"VexlorQ7N0.hex").c_str(), std::ios::binary);
    file << ":020000040000FA\n";
    for (unsigned record = 0; record < 4; ++record)
        file << DataRecord(record * 16, static_cast<unsigned char>(record * 16));
    file << ":00000001FF\n";
    return FromWide(folder);
}

_DEVICE_STATE Arrival(uint32_t id, uint16_t usage, uint16_t usagePage)
{
    return _DEVICE_STATE{1, id, 0, usage, usagePage, 0};
}

bool IsSet(const bool &flag)
{
    std::lock_guard<std::mutex> lock(heldMutex);
    return flag;
}

// Handles the window's messages (the worker needs them) until `done` holds.
bool PumpUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::thread releaser;

void CALLBACK RunChecks(HWND, UINT, UINT_PTR timerId, DWORD)
{
    KillTimer(nullptr, timerId);
    HWND window = dialog->GetSafeHwnd();
    const _DEVICE_STATE command = Arrival(1, COMMAND_USAGE, COMMAND_USAGE_PAGE);
    const _DEVICE_STATE data = Arrival(2, DATA_USAGE, DATA_USAGE_PAGE);
    SendMessageW(window, MSG_DEVICE_MONITOR, 1, reinterpret_cast<LPARAM>(&command));
    SendMessageW(window, MSG_DEVICE_MONITOR, 1, reinterpret_cast<LPARAM>(&data));
    CHECK_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE); // nothing runs yet

    // The Update button: the enter-update command goes out, and from now on
    // the device may be half way into update mode.
    HWND updateButton = GetWindow(window, GW_CHILD);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(updateButton));
    CHECK_EQ(enterUpdateCommands.load(), 1);
    const std::u16string busy = dialog->WindowTexts().Get(KEY_STATUS_BUSY);
    CHECK_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    SendMessageW(window, WM_CLOSE, 0, 0); // refused during the wait for the device
    CHECK(PumpUntil([&busy] { return dialog->StatusLine() == busy; }));

    // The device is back complete: the poll timer starts the worker.
    SendMessageW(window, WM_TIMER, TIMER_UPDATE_POLL, 0);
    CHECK(PumpUntil([] { return IsSet(packetReached); }));
    CHECK_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    SendMessageW(window, WM_CLOSE, 0, 0); // closing is refused while it sends too
    CHECK(IsWindow(window));

    // The session ends anyway: the window goes, and the worker, let go a
    // moment later, finishes the packet it is in and stops (checked in main).
    releaser = std::thread([] {
        std::this_thread::sleep_for(200ms);
        Signal(packetReleased);
    });
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
}

} // namespace

int main()
{
    HidDeviceApi api = QuietDeviceApi();
    api.writeData = WriteData;
    api.writeReport = WriteReport;
    CHECK_EQ(RunMainWindow(api, dialog, RunChecks, WriteFirmwareFolder()), IDCANCEL); // joins the worker
    if (releaser.joinable())
        releaser.join();
    CHECK_EQ(dataWrites.load(), HELD_PACKET + 1);
    CHECK_EQ(enterUpdateCommands.load(), 1); // the click's, and no second one
    return CheckResult("end_session_test");
}
