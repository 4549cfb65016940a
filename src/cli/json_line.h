// Reading back the JSON lines q7n0-cli prints: one flat object per line,
// whose values are strings, numbers, true, false or null. The parent of a
// run with --jobs reads its children's lines with it. Portable.
#pragma once

#include <map>
#include <optional>
#include <string>

struct JsonValue {
    enum Kind { String, Number, Bool, Null } kind = Null;
    std::string text; // a string's UTF-8 (escapes decoded), a number as written, "true" or "false"
};

using JsonObject = std::map<std::string, JsonValue>;

// None for anything but one flat object (nested objects and arrays included),
// for a string with a bad escape or an unpaired surrogate, and for text
// after the object.
std::optional<JsonObject> ParseJsonLine(const std::string &line);

// The field's string, or `fallback` when it is missing or not a string.
std::string JsonText(const JsonObject &object, const std::string &key, const std::string &fallback = {});
