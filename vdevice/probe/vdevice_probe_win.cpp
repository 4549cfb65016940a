// Proves the hardware HidDevice.dll against the virtual Q7N0 in Wine's real
// HID stack, with the device process running:
//   vdevice_probe <HidDevice.dll> <settings file> <serial>
// The device process must run with the same settings file (the probe reads
// the version, the log and the stored-image file from it) and the same
// serial. First the collections as any HID program sees them, a second unit
// plugged in and out, malformed control requests refused; then the library,
// loaded by the updater's own loader and sent the updater's own reports:
// both collections announced, a second unit plugged in and not announced,
// the version query answered, enter-update re-enumerating with new ids and
// back to the same unit, a first transfer whose refused packets fail (the
// settings' refuse_packets), a second one stored byte for byte, the version
// read back, nothing written to the second unit, command 3 re-enumerating
// into the application, the old ids refused; and, with the library's own
// collection code on a handle of the probe's held across that restart, the
// reader ending and the writes failing with one debug line each that says why.
// Prints each check that failed, then the tally; exit code 1 when any failed.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control_device_win.h"
#include "debug_capture_win.h"
#include "device_commands.h"
#include "direct_checks_win.h"
#include "firmware_image.h"
#include "hid_device_loader_win.h"
#include "hid_direct_win.h"
#include "library_checks_win.h"
#include "notification_window_win.h"
#include "progress_note_win.h"
#include "q7n0_model.h"
#include "sim_settings.h"
#include "system_library_win.h"
#include "test_text_win.h"
#include "update_sequence.h"
#include "wine_check.h"

namespace {

std::string ReadWholeFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string VersionText(const FirmwareVersion &version)
{
    return std::to_string(version.major) + std::to_string(version.minor);
}

// The library's input reports, as its callback hands them over.
std::atomic<int> inputReports{0};
uint8_t lastInput[INPUT_REPORT_BYTES];

void HIDDEVICE_CALL OnInputReport(uintptr_t, const uint8_t *report, uintptr_t)
{
    std::copy(report, report + INPUT_REPORT_BYTES, lastInput);
    ++inputReports;
}

// ---------------------------------------------------------------- the transfer

// 999 bytes: 125 packets as the updater counts them (PacketCount), the last
// one partly padding; so a transfer that loses one packet to a refusal stays
// short of the size its header announces, and the device stores nothing.
constexpr std::size_t IMAGE_SIZE = 999;

FirmwareImage MakeImage(FirmwareVersion version)
{
    FirmwareImage image;
    image.size = IMAGE_SIZE;
    for (std::size_t index = 0; index < image.size; ++index)
        image.bytes[index] = static_cast<uint8_t>(index * 13 + 1);
    image.bytes[IMAGE_VERSION_OFFSET] = version.major;
    image.bytes[IMAGE_VERSION_OFFSET + 1] = version.minor;
    return image;
}

std::vector<uint8_t> ImageBytes(const FirmwareImage &image)
{
    return std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(image.size));
}

// The header and the image's packets, built and counted as the updater does;
// the numbers of the packets whose write failed (ordinal 4 returned 0).
std::vector<uint32_t> SendTransfer(const HidDeviceApi &api, CollectionIds ids, const FirmwareImage &image)
{
    const Report header = MakeTransferHeader(image.size);
    CHECK(api.writeReport(ids.command, header.data(), REPORT_LENGTH, 0) != 0);
    // The updater pauses after the header; the device arms its refusals then.
    Sleep(HEADER_WAIT_MS);
    std::vector<uint32_t> failed;
    for (std::size_t packet = 0; packet < PacketCount(image.size); ++packet) {
        const Report bytes = MakeDataPacket(image, packet);
        if (api.writeData(ids.data, bytes.data(), REPORT_LENGTH, 0) == 0)
            failed.push_back(static_cast<uint32_t>(packet));
    }
    return failed;
}

// ---------------------------------------------------------------- the whole conversation

struct Expectations {
    FirmwareVersion version;
    std::filesystem::path logPath;
    std::filesystem::path imagePath;
    std::wstring serial;
    std::vector<uint32_t> refusedPackets; // of the first transfer
};

// The library driven as the updater drives it, one step after the other;
// each step checks what it sees and leaves the ids of the collections
// present for the next.
class Conversation {
public:
    Conversation(const HidDeviceApi &api, const Expectations &expected, const DebugCapture &capture)
        : api_(api), expected_(expected), capture_(capture),
          newVersion_{static_cast<uint8_t>(expected.version.major + 1),
                      static_cast<uint8_t>(expected.version.minor + 2)},
          image_(MakeImage(newVersion_))
    {}

    // The updater's order, ordinals 3, 7, 8, then 2: both collections
    // announced. False when the rest cannot run.
    bool OpenLikeTheUpdater()
    {
        const DeviceFilter filter = MakeQ7N0Filter();
        api_.stopWatching(0);
        CHECK(api_.setFilter(&filter, 0) != 0);
        CHECK(api_.setInputCallback(OnInputReport, 0) != 0);
        const int32_t watching =
            api_.startWatching(reinterpret_cast<uintptr_t>(window_.Handle()), MSG_DEVICE_MONITOR, 0);
        Note("ordinal 2 returned %d", watching);
        if (!CHECK(watching != 0))
            return false;
        CHECK(window_.PumpUntil([&] { return Received().size() >= 2; }, 10000));
        PrintNotifications(Received(), 0);
        ids_ = {IdOf(Received(), 0, 1, COMMAND_USAGE), IdOf(Received(), 0, 1, DATA_USAGE)};
        if (!CHECK(ids_.command != 0 && ids_.data != 0))
            return false;
        // Wine's device notifications start listening on a thread of their
        // own: let that settle before the device re-enumerates.
        window_.Pump(500);
        return true;
    }

    // A second unit beside the first, which the library must leave alone.
    void AddSecondUnit() { twoUnits_ = PlugInSecondUnit(control_, expected_.serial + L"-2", window_); }

    // The settings' version, through ordinal 6 and through the input callback.
    void CheckVersionAnswered()
    {
        const std::string version = QueryVersionPatiently(api_, ids_.command);
        Note("version query: \"%s\" (settings say %s)", version.c_str(), VersionText(expected_.version).c_str());
        CHECK(version == VersionText(expected_.version));
        CHECK(window_.PumpUntil([] { return inputReports >= 1; }, 5000));
        CHECK(lastInput[0] == REPORT_ID_COMMAND && lastInput[1] == expected_.version.major &&
              lastInput[2] == expected_.version.minor);
    }

    // Enter-update: the same unit comes back, not the second one, which
    // stayed all along; the old ids are refused; no image, no answer.
    void EnterUpdateMode()
    {
        const std::size_t from = Received().size();
        const CollectionIds application = ids_;
        CHECK(SendCommand(COMMAND_ENTER_UPDATE));
        Note("enter-update sent");
        ids_ = ExpectReenumeration(window_, from, application);
        Note("re-enumerated into update mode: command id %u, data id %u", ids_.command, ids_.data);
        window_.Pump(1000);
        Note("notifications since enter-update: %u removals, %u arrivals",
             static_cast<unsigned>(CountFrom(Received(), from, 0)),
             static_cast<unsigned>(CountFrom(Received(), from, 1)));
        CHECK(CountFrom(Received(), from, 0) == 2 && CountFrom(Received(), from, 1) == 2);
        CheckOldIdsRefused(api_, application);
        CHECK(QueryVersion(api_, ids_.command).empty());
    }

    // The first transfer: the device refuses the packets its settings name,
    // so ordinal 4 returns 0 for those and 1 for the others, and nothing is
    // stored; the second is taken whole and stored byte for byte.
    void TransferTheImage()
    {
        std::error_code ignored;
        std::filesystem::remove(expected_.imagePath, ignored);
        std::vector<uint32_t> failed = SendTransfer(api_, ids_, image_);
        Note("first transfer: %u packets failed", static_cast<unsigned>(failed.size()));
        for (const uint32_t packet : failed)
            Note("  packet %u failed", packet);
        CHECK(failed == expected_.refusedPackets);
        if (!expected_.refusedPackets.empty()) {
            window_.Pump(300);
            CHECK(!std::filesystem::exists(expected_.imagePath));
            failed = SendTransfer(api_, ids_, image_);
            Note("second transfer: %u packets failed", static_cast<unsigned>(failed.size()));
            CHECK(failed.empty());
        }
        std::string stored;
        window_.PumpUntil(
            [&] {
                stored = ReadWholeFile(expected_.imagePath);
                return stored.size() == image_.size;
            },
            30000);
        const bool equal = std::vector<uint8_t>(stored.begin(), stored.end()) == ImageBytes(image_);
        CHECK(equal);
        Note("stored image: %u bytes, %s", static_cast<unsigned>(stored.size()),
             equal ? "equal to the image sent" : "DIFFERENT");
    }

    // The image's version read back; the second unit got nothing.
    void CheckNewVersionAnswered()
    {
        const std::string updated = QueryVersionPatiently(api_, ids_.command);
        Note("version query after the transfer: \"%s\"", updated.c_str());
        CHECK(updated == VersionText(newVersion_));
        if (twoUnits_)
            CheckSecondUnitUntouched(control_, window_);
    }

    // Command 3: the device restarts into the application with the new
    // version; the old ids are refused, and a handle of the probe's held
    // across the restart fails as it should.
    void RestartIntoTheApplication()
    {
        std::unique_ptr<HidCollection> held = HoldCommandCollection();
        CHECK(held != nullptr);
        const std::size_t from = Received().size();
        const CollectionIds update = ids_;
        CHECK(SendCommand(COMMAND_3));
        ids_ = ExpectReenumeration(window_, from, update);
        Note("re-enumerated into the application: command id %u, data id %u", ids_.command, ids_.data);
        CheckOldIdsRefused(api_, update);
        if (held)
            CheckHandleHeldAcross(std::move(held), window_, capture_);
        const std::string application = QueryVersionPatiently(api_, ids_.command);
        Note("version query in the application: \"%s\"", application.c_str());
        CHECK(application == VersionText(newVersion_));
    }

    // HidD_SetOutputReport reaches the device too; its answer reaches the library's reader.
    void CheckSetOutputReportAnswered()
    {
        const std::vector<DirectCollection> found = FindCollections(Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID);
        const auto command = std::find_if(found.begin(), found.end(),
                                          [](const DirectCollection &c) { return c.usage == COMMAND_USAGE; });
        if (!CHECK(command != found.end()))
            return;
        const int before = inputReports;
        const Report query = MakeCommandReport(COMMAND_VERSION_QUERY);
        const std::string error = SetOutputReport(command->path, query.data(), REPORT_LENGTH);
        if (!CHECK(error.empty()))
            std::printf("  %s\n", error.c_str());
        CHECK(window_.PumpUntil([&] { return inputReports > before; }, 5000));
    }

    // Ordinal 3: nothing arrives after it.
    void StopWatching()
    {
        CHECK(api_.stopWatching(0) != 0);
        const std::size_t afterStop = Received().size();
        window_.Pump(300);
        CHECK(Received().size() == afterStop);
        CheckLibraryDebugLines(capture_, Received());
    }

    // The device's own record: both modes, the store, no report to an id it
    // never made, and each refused packet with the simulated library's line.
    void CheckDeviceLog() const
    {
        const std::string log = ReadWholeFile(expected_.logPath);
        CHECK(log.find(" device mode=update\n") != std::string::npos);
        CHECK(log.find(" device mode=application\n") != std::string::npos);
        CHECK(log.find(" store size=" + std::to_string(image_.size) + " version=" +
                       std::to_string(newVersion_.major) + "." + std::to_string(newVersion_.minor) +
                       " file=written\n") != std::string::npos);
        CHECK(log.find(" outcome=unknown-id ") == std::string::npos);
        std::size_t refusedLines = 0;
        for (std::size_t at = log.find(" outcome=refused result=0 "); at != std::string::npos;
             at = log.find(" outcome=refused result=0 ", at + 1))
            ++refusedLines;
        CHECK(refusedLines == expected_.refusedPackets.size());
        CHECK(expected_.refusedPackets.empty() ||
              log.find(" arm-refusal collection=data command=any skip=") != std::string::npos);
    }

private:
    const std::vector<ReceivedNotification> &Received() const { return window_.Received(); }

    bool SendCommand(uint8_t command)
    {
        const Report report = MakeCommandReport(command);
        return api_.writeReport(ids_.command, report.data(), REPORT_LENGTH, 0) != 0;
    }

    const HidDeviceApi &api_;
    const Expectations &expected_;
    const DebugCapture &capture_;
    const FirmwareVersion newVersion_;
    const FirmwareImage image_;
    NotificationWindow window_;
    ControlDevice control_;
    CollectionIds ids_;
    bool twoUnits_ = false;
};

void RunConversation(const std::wstring &dllPath, const Expectations &expected, const DebugCapture &capture)
{
    HidDeviceLibrary library;
    const std::wstring folder = dllPath.substr(0, dllPath.find_last_of(L'\\') + 1);
    if (!CHECK(library.Load(folder))) {
        std::printf("  %s\n", ToUtf8(library.Error()).c_str());
        return;
    }
    Conversation conversation(library.Api(), expected, capture);
    if (!conversation.OpenLikeTheUpdater())
        return;
    conversation.AddSecondUnit();
    conversation.CheckVersionAnswered();
    conversation.EnterUpdateMode();
    conversation.TransferTheImage();
    conversation.CheckNewVersionAnswered();
    conversation.RestartIntoTheApplication();
    conversation.CheckSetOutputReportAnswered();
    conversation.StopWatching();
    conversation.CheckDeviceLog();
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4) {
        std::printf("usage: vdevice_probe <HidDevice.dll> <settings file> <serial>\n");
        return 2;
    }
    // Loads the library as the updater does, after the same start.
    CHECK(RestrictDllSearchPath());
    const std::wstring dllPath = ToWindowsPath(argv[1]);
    const std::filesystem::path settingsPath = ToWindowsPath(argv[2]);
    const std::wstring serial = argv[3];

    const SettingsParse settings = LoadSimSettings(settingsPath);
    if (!settings.errors.empty() || settings.settings.logPath.empty() || settings.settings.imagePath.empty()) {
        std::printf("the settings must be readable and name a log and an image file: %s\n",
                    settings.errors.empty() ? "" : settings.errors.front().c_str());
        return 2;
    }
    const Expectations expected{settings.settings.version, settings.settings.logPath, settings.settings.imagePath,
                                serial, settings.settings.refusePackets};

    const DebugCapture capture;
    Note("the collections as HID programs see them");
    CheckCollections(serial);
    CheckSecondUnit(serial);
    CheckBadRequests();
    CheckUnitOwnership();
    Note("the hardware library %s", ToUtf8(dllPath).c_str());
    RunConversation(dllPath, expected, capture);
    Note("done");
    return CheckResult("vdevice_probe");
}
