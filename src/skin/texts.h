// The texts the window shows, by their Strings.xml key, with the built-in
// English behind every key so that a missing or damaged Strings.xml still
// leaves every text in place.
#pragma once

#include <map>
#include <string>
#include <string_view>

// Keys of Strings.xml. The built-in English of each is today's text.
constexpr std::u16string_view KEY_TITLE = u"TITLE";                     // window title, warning caption
constexpr std::u16string_view KEY_STATUS_READY = u"STATUS_READY";       // before the first update
constexpr std::u16string_view KEY_STATUS_UPDATING = u"STATUS_UPDATING"; // from the click to the end
constexpr std::u16string_view KEY_STATUS_FINISHED = u"STATUS_FINISHED"; // the device took the image
constexpr std::u16string_view KEY_STATUS_FAILED = u"STATUS_FAILED";     // the worker stopped on an error
constexpr std::u16string_view KEY_STATUS_BUSY = u"STATUS_BUSY";         // closing refused during an update
constexpr std::u16string_view KEY_STATUS_FIRMWARE_NOT_FOUND = u"STATUS_FIRMWARE_NOT_FOUND";
constexpr std::u16string_view KEY_STATUS_FIRMWARE_DAMAGED = u"STATUS_FIRMWARE_DAMAGED";
constexpr std::u16string_view KEY_STATUS_FIRMWARE_TOO_LARGE = u"STATUS_FIRMWARE_TOO_LARGE";
constexpr std::u16string_view KEY_STATUS_FIRMWARE_MISSING = u"STATUS_FIRMWARE_MISSING"; // device waits for firmware
constexpr std::u16string_view KEY_FIRMWARE_LABEL = u"FIRMWARE_LABEL";   // names the firmware in the file
constexpr std::u16string_view KEY_VERSION_CAPTION = u"VERSION_CAPTION"; // stands before the device's version
constexpr std::u16string_view KEY_WRONG_DEVICE = u"WRONG_DEVICE";       // warning box: no Q7N0 found
constexpr std::u16string_view KEY_NAME_UPDATE = u"NAME_UPDATE";         // the buttons' accessible names
constexpr std::u16string_view KEY_NAME_CANCEL = u"NAME_CANCEL";
constexpr std::u16string_view KEY_NAME_OFFSITE = u"NAME_OFFSITE";
// Tooltips: no built-in text; without one the button keeps its Buttons.xml tooltip.
constexpr std::u16string_view KEY_TIP_UPDATE = u"TIP_UPDATE";
constexpr std::u16string_view KEY_TIP_CANCEL = u"TIP_CANCEL";
constexpr std::u16string_view KEY_TIP_OFFSITE = u"TIP_OFFSITE";

// One key and its built-in English (empty for the tooltips).
struct BuiltInTextEntry {
    std::u16string_view key;
    std::u16string_view english;
};

// Every key Strings.xml may set, in the order the file lists them.
inline constexpr BuiltInTextEntry BUILT_IN_TEXTS[] = {
    {KEY_TITLE, u"Q7N0 FW Update"},
    {KEY_STATUS_READY, u"Click update to begin"},
    {KEY_STATUS_UPDATING, u"Updating"},
    {KEY_STATUS_FINISHED, u"Finish!!!"},
    {KEY_STATUS_FAILED, u"Update failed"},
    {KEY_STATUS_BUSY, u"Update in progress, please wait"},
    {KEY_STATUS_FIRMWARE_NOT_FOUND, u"Firmware file not found"},
    {KEY_STATUS_FIRMWARE_DAMAGED, u"Firmware file is damaged"},
    {KEY_STATUS_FIRMWARE_TOO_LARGE, u"Firmware file is too large"},
    {KEY_STATUS_FIRMWARE_MISSING, u"Firmware missing: click Update to restore"},
    {KEY_FIRMWARE_LABEL, u"FW_V10"},
    {KEY_VERSION_CAPTION, u"Q7N0 Current FW: V"},
    {KEY_WRONG_DEVICE, u"Please plug in correct device model"},
    {KEY_NAME_UPDATE, u"Update"},
    {KEY_NAME_CANCEL, u"Cancel"},
    {KEY_NAME_OFFSITE, u"Visit website"},
    {KEY_TIP_UPDATE, u""},
    {KEY_TIP_CANCEL, u""},
    {KEY_TIP_OFFSITE, u""},
};

// The built-in English of key; empty for a tooltip or an unknown key.
std::u16string_view BuiltInText(std::u16string_view key);

// The texts of one run. Set once at start-up, before any worker runs, and
// only read afterwards, so threads share it without a lock.
class Texts {
public:
    // The text of key: the one set for it, else its built-in English.
    std::u16string Get(std::u16string_view key) const;
    // True while key shows its built-in English.
    bool IsBuiltIn(std::u16string_view key) const { return Get(key) == BuiltInText(key); }
    // Gives key a text; an empty text or a key not in BUILT_IN_TEXTS is ignored.
    void Set(std::u16string_view key, std::u16string text);

private:
    std::map<std::u16string, std::u16string, std::less<>> texts_;
};
