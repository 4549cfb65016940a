// What q7n0-cli prints: JSON lines for programs (one object per line, each
// with an "event" field) and the progress bar for people. Portable.
#pragma once

#include <optional>
#include <string>

// UTF-16 text as a JSON string, quotes included.
std::string JsonString(const std::u16string &text);

enum class UnitMode { Application, Update };
const char *ModeName(UnitMode mode);

// A version text as the window shows it ("12"); none: JSON null.
using VersionText = std::optional<std::u16string>;

std::string UnitEvent(const std::u16string &serial, UnitMode mode, const VersionText &version);
// `phase`: "waiting", "sending" or "confirming".
std::string ProgressEvent(const std::u16string &serial, const char *phase, int percent);
std::string ResultEvent(const std::u16string &serial, bool ok, const VersionText &before, const VersionText &after,
                        int restarts, double seconds);
std::string ErrorEvent(int code, const std::string &message);
std::string SummaryEvent(int updated, int failed, int exitCode);

// "[##########..........]  50%  0:12 left" in `width` characters of bar;
// the time left is left out while it is not known (negative).
std::string ProgressBar(int percent, int secondsLeft, int width = 30);
