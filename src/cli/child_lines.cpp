/*
 * Turns one line of a child's stdout into a ChildLine: the JSON object's "event" picks the kind,
 * and the kind decides which fields are filled. Text that does not parse, or an unknown event,
 * leaves the kind at Other. The helpers read by key and type, so a flag or number that is absent
 * or mistyped becomes false or 0 and does not fail the whole line.
 */
#include "child_lines.h"

#include "utf8_text.h"

#include <cstdlib>

namespace {

// A JSON string "true" does not count: the value must be of kind Bool, whose text is then
// compared.
bool Flag(const JsonObject &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->second.kind == JsonValue::Bool && found->second.text == "true";
}

// The number is kept as text until here; strtod converts it, and callers wanting an int cut the
// fraction, so 42.9 percent becomes 42.
double Number(const JsonObject &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->second.kind == JsonValue::Number ? std::strtod(found->second.text.c_str(), nullptr)
                                                                            : 0;
}

UnitVersion Version(const JsonObject &object, const char *key)
{
    return ParseVersion(Utf8ToUtf16(JsonText(object, key)));
}

} // namespace

ChildLine ReadChildLine(const std::string &line)
{
    ChildLine read;
    const auto object = ParseJsonLine(line);
    // The default ChildLine already has kind Other.
    if (!object)
        return read;
    const std::string event = JsonText(*object, "event");
    if (event == "progress") {
        read.kind = ChildLine::Progress;
        read.phase = JsonText(*object, "phase");
        read.percent = static_cast<int>(Number(*object, "percent"));
    } else if (event == "result") {
        read.kind = ChildLine::Result;
        UnitResult &result = read.result;
        result.serial = Utf8ToUtf16(JsonText(*object, "serial"));
        result.ok = Flag(*object, "ok");
        result.skipped = Flag(*object, "skipped");
        result.reason = JsonText(*object, "reason");
        result.detail = JsonText(*object, "detail");
        result.before = Version(*object, "before");
        result.after = Version(*object, "after");
        result.expected = Version(*object, "expected");
        result.restarts = static_cast<int>(Number(*object, "restarts"));
        result.seconds = Number(*object, "seconds");
        result.sha256 = JsonText(*object, "sha256");
    } else if (event == "error") {
        read.kind = ChildLine::Error;
        read.code = static_cast<int>(Number(*object, "code"));
        read.message = JsonText(*object, "message");
    } else if (event == "interrupt") {
        read.kind = ChildLine::Interrupt;
        read.refused = Flag(*object, "refused");
    } else if (event == "summary") {
        read.kind = ChildLine::Summary;
        // The summary's "exit" shares the code field with an error's "code"; kind tells them
        // apart.
        read.code = static_cast<int>(Number(*object, "exit"));
    }
    return read;
}
