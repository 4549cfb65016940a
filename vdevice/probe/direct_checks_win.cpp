/*
 * Checks the virtual device from outside, through HID enumeration, plain writes and the bus
 * driver's control device. The collection checks poll until the expected number of collections is
 * listed, then compare usages, serials and report lengths. The request checks build tables of raw
 * control requests and send them through one shared routine, differing in which error counts as a
 * proper refusal. Unit 0 must be plugged in with both collections, and unit 1 must be out, when
 * each check starts; the checks read the state or the collection list again to see that this still
 * holds.
 */
#include "direct_checks_win.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <vector>

#include "control_device_win.h"
#include "hid_device_api.h"
#include "hid_direct_win.h"
#include "progress_note_win.h"
#include "scoped_handles_win.h"
#include "wine_check.h"

namespace {

// Takes a copy, so the caller's path keeps its case. The path checks lower first so that "MI_00"
// and "mi_00" both match.
std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// Enumerates afresh every 100 ms for about 30 seconds, because collections come and go some time
// after a plug request. The count must match exactly: a wait for 2 goes on while 4 are still
// listed. After a timeout `found` holds the last enumeration, so the caller can still print or
// search it.
bool WaitForCollectionCount(std::size_t count, std::vector<DirectCollection> &found)
{
    const ULONGLONG deadline = GetTickCount64() + 30000;
    for (;;) {
        found = FindCollections(Q7N0_VENDOR_ID, Q7N0_PRODUCT_ID);
        if (found.size() == count)
            return true;
        if (GetTickCount64() > deadline)
            return false;
        Sleep(100);
    }
}

// The result points into `found`, so it is valid only until that vector is refilled or destroyed.
// The serial is compared too because with two units plugged in each usage appears twice. Null
// means no match.
const DirectCollection *WithUsage(const std::vector<DirectCollection> &found, uint16_t usage,
                                  const std::wstring &serial)
{
    for (const DirectCollection &collection : found) {
        if (collection.usage == usage && collection.serial == serial)
            return &collection;
    }
    return nullptr;
}

} // namespace

void CheckCollections(const std::wstring &serial)
{
    std::vector<DirectCollection> found;
    // A wrong count does not end the check; the list printed next shows what was there instead.
    CHECK(WaitForCollectionCount(2, found));
    for (const DirectCollection &collection : found)
        Note("  %ls usage=%04x page=%04x in=%u out=%u product=\"%ls\" serial=\"%ls\"", collection.path.c_str(),
             collection.usage, collection.usagePage, collection.inputLength, collection.outputLength,
             collection.product.c_str(), collection.serial.c_str());
    const DirectCollection *command = WithUsage(found, COMMAND_USAGE, serial);
    const DirectCollection *data = WithUsage(found, DATA_USAGE, serial);
    // Both pointers are dereferenced below, so a missing collection ends the check here.
    if (!CHECK(command != nullptr) || !CHECK(data != nullptr))
        return;
    CHECK(command->usagePage == COMMAND_USAGE_PAGE);
    CHECK(command->inputLength == REPORT_LENGTH && command->outputLength == REPORT_LENGTH);
    // The mi_ part of a HID path is the USB interface number: commands belong on interface 0, data
    // on interface 1.
    CHECK(Lower(command->path).find(L"mi_00") != std::wstring::npos);
    CHECK(data->usagePage == DATA_USAGE_PAGE);
    // Windows counts a leading report id byte even for a collection without ids, hence the extra 1
    // for data. The command collection's own id is already part of its REPORT_LENGTH bytes. Data
    // has no input report, so its input length is 0.
    CHECK(data->inputLength == 0 && data->outputLength == REPORT_LENGTH + 1);
    CHECK(Lower(data->path).find(L"mi_01") != std::wstring::npos);
    CHECK(!command->product.empty() && command->product[0] != L'(');

    // What WriteFile reports for each collection's report; a report the
    // application mode ignores (command 0) and a data packet it ignores.
    const uint8_t commandReport[REPORT_LENGTH] = {7, 0, 0, 0, 0, 0, 0, 0};
    // The leading 0 stands in the id position, since data reports have no id; the payload is 1 to
    // 8.
    const uint8_t dataReport[REPORT_LENGTH + 1] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    DWORD commandError = 0, dataError = 0;
    const long commandWritten = WriteReport(command->path, commandReport, sizeof commandReport, commandError);
    const long dataWritten = WriteReport(data->path, dataReport, sizeof dataReport, dataError);
    Note("WriteFile of 8 bytes to the command collection: %ld written (error %lu); of 9 bytes to the data "
         "collection: %ld written (error %lu)",
         commandWritten, commandError, dataWritten, dataError);
    // Any positive count passes; the exact numbers are only printed above.
    CHECK(commandWritten > 0 && dataWritten > 0);
}

// A second unit, plugged in and pulled out through the control device: its
// collections appear beside the first unit's with its own serial, and go.
void CheckSecondUnit(const std::wstring &firstSerial)
{
    // The suffix keeps the units apart in WithUsage: "A" for the first gives "A-2" for the second.
    const std::wstring secondSerial = firstSerial + L"-2";
    ControlDevice control;
    if (!CHECK(control.Open())) {
        std::printf("  %s\n", control.Error().c_str());
        return;
    }
    CHECK(control.SetUnit(1, true, 0, 0, secondSerial).has_value());
    std::vector<DirectCollection> found;
    // Two units with two collections each make 4.
    CHECK(WaitForCollectionCount(4, found));
    Note("second unit plugged in: %u collections", static_cast<unsigned>(found.size()));
    const DirectCollection *command = WithUsage(found, COMMAND_USAGE, secondSerial);
    const DirectCollection *firstCommand = WithUsage(found, COMMAND_USAGE, firstSerial);
    CHECK(command != nullptr && WithUsage(found, DATA_USAGE, secondSerial) != nullptr);
    // The paths have to be compared before the next wait, which refills `found` and leaves both
    // pointers dangling.
    CHECK(firstCommand != nullptr && command != nullptr && firstCommand->path != command->path);
    // Reached even when a check above failed, so that unit 1 does not stay plugged in for the
    // checks that follow.
    CHECK(control.SetUnit(1, false).has_value());
    CHECK(WaitForCollectionCount(2, found));
    Note("second unit pulled out: %u collections", static_cast<unsigned>(found.size()));
}

namespace {

// One control request as raw bytes, sent as it is.
struct RawRequest {
    const char *label;
    uint32_t code;
    // Empty means no input buffer at all: Outcome then passes null and length 0.
    std::vector<uint8_t> input;
    DWORD outputLength;
};

// What a request does on a handle: 0 when it was carried out, else the error.
DWORD Outcome(HANDLE device, const RawRequest &request)
{
    std::vector<uint8_t> input = request.input;
    std::vector<uint8_t> output(request.outputLength + 1, 0);
    DWORD returned = 0;
    // The handle is not opened for overlapped use, so this call returns only once the driver has
    // completed the request. A take that was accepted with nothing queued would wait here for the
    // next output report.
    const BOOL accepted = DeviceIoControl(device, request.code, input.empty() ? nullptr : input.data(),
                                          static_cast<DWORD>(input.size()),
                                          request.outputLength == 0 ? nullptr : output.data(), request.outputLength,
                                          &returned, nullptr);
    return accepted ? 0 : GetLastError();
}

UniqueHandle OpenControl(DWORD access)
{
    // Sharing both ways lets this handle exist beside others open on the control device, such as
    // the device process's own.
    return UniqueHandle(CreateFileW(Q7N0V_CONTROL_USER_PATH, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
}

// Sends every request on one handle opened for reading and writing; each must
// fail as `refusedRightly` says of its error, and each that does not is named.
// How many did; -1 when the control device could not be opened.
int RefusedCount(const std::vector<RawRequest> &requests, bool (*refusedRightly)(DWORD error))
{
    UniqueHandle device = OpenControl(GENERIC_READ | GENERIC_WRITE);
    if (!CHECK(device.Valid()))
        return -1;
    int refused = 0;
    for (const RawRequest &request : requests) {
        const DWORD error = Outcome(device.Get(), request);
        // CHECK hands back its condition, so a wrong answer is recorded and the remaining requests
        // are still sent.
        if (CHECK(refusedRightly(error)))
            ++refused;
        else
            Note("  %s: %s (error %lu)", request.label, error == 0 ? "accepted" : "refused otherwise", error);
    }
    return refused;
}

// Copies the object's memory as it lies, padding included, so Record must be trivially copyable.
template <typename Record>
std::vector<uint8_t> BytesOf(const Record &record)
{
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

std::vector<RawRequest> BadRequests()
{
    // Only the length field is too big here; the request itself has its full size, so a size check
    // alone would not catch it.
    Q7N0V_INPUT_REPORT tooLong{0, Q7N0V_REPORT_BYTES + 1, {7}};
    Q7N0V_INPUT_REPORT empty{0, 0, {7}};
    // Units are numbered from 0, so the unit count itself is the first index past the end.
    Q7N0V_INPUT_REPORT noUnit{Q7N0V_UNIT_COUNT, 8, {7}};
    Q7N0V_UNIT_REQUEST attachedTwo{};
    attachedTwo.attached = 2;
    Q7N0V_UNIT_REQUEST noUnitToPlug{};
    noUnitToPlug.unit = Q7N0V_UNIT_COUNT;
    noUnitToPlug.attached = 1;
    const Q7N0V_REFUSAL refusalForNoUnit{Q7N0V_UNIT_COUNT, 0, Q7N0V_ANY_COMMAND, 0, 1};
    const Q7N0V_REFUSAL refusalOfCollection2{0, 2, Q7N0V_ANY_COMMAND, 0, 1};
    const Q7N0V_REFUSAL refusalOfNoWrite{0, 0, Q7N0V_ANY_COMMAND, 5, 0};
    // Command bytes end at 0xFF and the any-command value is 0x100, so adding 1 gives 0x101, the
    // first value that means nothing.
    const Q7N0V_REFUSAL refusalOfCommand101{0, 0, Q7N0V_ANY_COMMAND + 1, 0, 1};
    // Room for exactly one record. With one byte less, the driver's division of buffer length by
    // record size gives 0 records.
    const DWORD one = sizeof(Q7N0V_OUTPUT_REPORT);
    return {
        {"take without a request", Q7N0V_IOCTL_TAKE_OUTPUT, {}, one},
        {"take into less than one report", Q7N0V_IOCTL_TAKE_OUTPUT, BytesOf(Q7N0V_TAKE_REQUEST{0}), one - 1},
        {"take for no unit", Q7N0V_IOCTL_TAKE_OUTPUT, BytesOf(Q7N0V_TAKE_REQUEST{Q7N0V_UNIT_COUNT}), one},
        {"input longer than a report", Q7N0V_IOCTL_SEND_INPUT, BytesOf(tooLong), 4},
        {"input of no bytes", Q7N0V_IOCTL_SEND_INPUT, BytesOf(empty), 4},
        {"input for no unit", Q7N0V_IOCTL_SEND_INPUT, BytesOf(noUnit), 4},
        {"input request cut short", Q7N0V_IOCTL_SEND_INPUT, {0, 0, 0}, 4},
        {"presence of collection 2", Q7N0V_IOCTL_SET_PRESENCE, BytesOf(Q7N0V_PRESENCE{0, 2, 1}), 8},
        {"presence 2", Q7N0V_IOCTL_SET_PRESENCE, BytesOf(Q7N0V_PRESENCE{0, 0, 2}), 8},
        {"presence for no unit", Q7N0V_IOCTL_SET_PRESENCE, BytesOf(Q7N0V_PRESENCE{Q7N0V_UNIT_COUNT, 0, 1}), 8},
        {"attached 2", Q7N0V_IOCTL_SET_UNIT, BytesOf(attachedTwo), 0},
        {"plugging in no unit", Q7N0V_IOCTL_SET_UNIT, BytesOf(noUnitToPlug), 0},
        {"unit request cut short", Q7N0V_IOCTL_SET_UNIT, std::vector<uint8_t>(8, 0), 0},
        {"state into 3 bytes", Q7N0V_IOCTL_GET_STATE, {}, 3},
        {"reset of no unit", Q7N0V_IOCTL_RESET_UNIT, BytesOf(Q7N0V_TAKE_REQUEST{Q7N0V_UNIT_COUNT}), 0},
        {"refusal for no unit", Q7N0V_IOCTL_ARM_REFUSAL, BytesOf(refusalForNoUnit), 0},
        {"refusal of collection 2", Q7N0V_IOCTL_ARM_REFUSAL, BytesOf(refusalOfCollection2), 0},
        {"refusal of no write", Q7N0V_IOCTL_ARM_REFUSAL, BytesOf(refusalOfNoWrite), 0},
        {"refusal of command 0x101", Q7N0V_IOCTL_ARM_REFUSAL, BytesOf(refusalOfCommand101), 0},
        {"refusal request cut short", Q7N0V_IOCTL_ARM_REFUSAL, std::vector<uint8_t>(16, 0), 0},
        {"a code the driver does not know", Q7N0V_CTL(0x8FF), {}, 0},
    };
}

} // namespace

void CheckBadRequests()
{
    const std::vector<RawRequest> requests = BadRequests();
    // Refused as malformed, not for the handle: every field is checked first.
    const int refused =
        RefusedCount(requests, [](DWORD error) { return error != 0 && error != ERROR_ACCESS_DENIED; });
    // Negative means the control device did not open, which RefusedCount has already recorded.
    if (refused < 0)
        return;
    ControlDevice control;
    const bool opened = control.Open();
    const auto state = opened ? control.State() : std::nullopt;
    CHECK(state.has_value());
    // The check above does not return on failure, so `state` is tested again before it is
    // dereferenced.
    CHECK(state && state->units[0].attached && state->units[0].collections[Q7N0V_COLLECTION_COMMAND].present &&
          state->units[0].collections[Q7N0V_COLLECTION_DATA].present);
    Note("malformed control requests refused: %d of %u; the driver still answers", refused,
         static_cast<unsigned>(requests.size()));
}

namespace {

// Well-formed requests that would drive unit 0, which the device process owns.
std::vector<RawRequest> RequestsForUnit0()
{
    const Q7N0V_INPUT_REPORT query{0, Q7N0V_REPORT_BYTES, {7, 0x80}};
    // Zero-initialised, so `attached` is 0 and the request asks for the unit to be pulled out.
    Q7N0V_UNIT_REQUEST pullOut{};
    pullOut.unit = 0;
    // These requests are complete, so one that got through would take effect: "leave" or "pull
    // out" would then show in the state read at the end of CheckUnitOwnership.
    return {
        {"take", Q7N0V_IOCTL_TAKE_OUTPUT, BytesOf(Q7N0V_TAKE_REQUEST{0}), sizeof(Q7N0V_OUTPUT_REPORT)},
        {"input", Q7N0V_IOCTL_SEND_INPUT, BytesOf(query), sizeof(Q7N0V_INPUT_RESULT)},
        {"leave", Q7N0V_IOCTL_SET_PRESENCE, BytesOf(Q7N0V_PRESENCE{0, 0, 0}), sizeof(Q7N0V_PRESENCE_RESULT)},
        {"pull out", Q7N0V_IOCTL_SET_UNIT, BytesOf(pullOut), sizeof(Q7N0V_STATE)},
        {"reset", Q7N0V_IOCTL_RESET_UNIT, BytesOf(Q7N0V_TAKE_REQUEST{0}), 0},
        {"arm a refusal", Q7N0V_IOCTL_ARM_REFUSAL, BytesOf(Q7N0V_REFUSAL{0, 0, Q7N0V_ANY_COMMAND, 0, 1}), 0},
    };
}

} // namespace

// Needs a device process that holds unit 0 at the time. Only ERROR_ACCESS_DENIED counts, so a
// request refused as malformed fails the check.
void CheckUnitOwnership()
{
    const std::vector<RawRequest> requests = RequestsForUnit0();
    const int denied = RefusedCount(requests, [](DWORD error) { return error == ERROR_ACCESS_DENIED; });
    if (denied < 0)
        return;
    Note("requests for the device process's unit from another handle refused: %d of %u", denied,
         static_cast<unsigned>(requests.size()));

    // A handle without write access reads the state and changes nothing.
    UniqueHandle reader = OpenControl(GENERIC_READ);
    if (!CHECK(reader.Valid()))
        return;
    CHECK(Outcome(reader.Get(), {"state", Q7N0V_IOCTL_GET_STATE, {}, sizeof(Q7N0V_STATE)}) == 0);
    Q7N0V_UNIT_REQUEST plugIn{};
    // Unit 1 rather than the device process's unit 0, so that the denial turns on the handle's
    // access and not on ownership.
    plugIn.unit = 1;
    plugIn.attached = 1;
    const DWORD plugError = Outcome(reader.Get(), {"plug in", Q7N0V_IOCTL_SET_UNIT, BytesOf(plugIn), 0});
    Note("plugging a unit in through a handle opened for reading only: error %lu", plugError);
    CHECK(plugError == ERROR_ACCESS_DENIED);

    ControlDevice control;
    const auto state = control.Open() ? control.State() : std::nullopt;
    // Unit 0 still present shows that the refused requests changed nothing there, and unit 1 still
    // out shows the same for the read-only handle's plug request.
    CHECK(state && state->units[0].attached && state->units[0].collections[Q7N0V_COLLECTION_COMMAND].present &&
          !state->units[1].attached);
}
