/*
 * Turns a UnitResult into one line for people, worded for update or for station, and counts
 * results into the run's exit code. The ok and skipped flags are read together: a unit that is up
 * to date has both set, an interrupted one only skipped, so the order of the tests decides the
 * wording and the count.
 */
#include "result_lines.h"

#include "cli_exit_codes.h"

namespace {

// Rounds to the nearest second, as the cast truncates: 32.5 gives 33, 32.4 gives 32.
std::string WholeSeconds(double seconds) { return std::to_string(static_cast<int>(seconds + 0.5)); }

} // namespace

std::string ShownSerial(const std::u16string &serial) { return serial.empty() ? "unit" : PrintableText(serial); }

void ShowUpdateResult(CliConsole &console, const UnitResult &result)
{
    const std::string name = ShownSerial(result.serial);
    if (result.ok && result.skipped)
        console.Step(name + ": " + result.detail + ", skipped");
    else if (result.ok)
        console.Step(name + ": updated " + VersionName(result.before) + " -> " + VersionName(result.after) + " in " +
                     WholeSeconds(result.seconds) + " s, " + std::to_string(result.restarts) + " restarts");
    else if (result.skipped)
        console.Step(name + ": skipped (" + result.detail + ")");
    else
        console.Error(CLI_EXIT_UPDATE_FAILED, name + ": update failed: " + result.detail);
    // A report error is shown besides the verdict and does not change it.
    if (!result.reportError.empty() && !console.Json())
        console.Error(CLI_EXIT_USAGE, result.reportError);
}

void ShowStationResult(CliConsole &console, const UnitResult &result)
{
    const std::string name = ShownSerial(result.serial);
    if (result.skipped)
        console.Step("SKIP " + name + ": " + (result.reason.empty() ? "" : result.reason + ", ") + result.detail);
    else if (result.ok)
        console.Step("PASS " + name + " " + VersionName(result.before) + " -> " + VersionName(result.after) + " (" +
                     WholeSeconds(result.seconds) + " s)");
    else
        console.Step("FAIL " + name + ": " + result.reason + " (" + result.detail + ")");
    if (!result.reportError.empty() && !console.Json())
        console.Error(CLI_EXIT_USAGE, result.reportError);
}

void RunTally::Add(const UnitResult &result)
{
    if (!result.reportError.empty())
        ++reportErrors;
    // Tested before ok, so that a unit already up to date counts as skipped and not as passed.
    if (result.skipped) {
        ++skipped;
        interrupted = interrupted || result.reason == REASON_INTERRUPTED;
    } else if (result.ok) {
        ++passed;
    } else {
        ++failed;
        // One failure for another reason clears this for good. It starts true, so it means
        // something only once failed is above 0.
        fileRefusedOnly = fileRefusedOnly && result.reason == REASON_FILE_REFUSED;
    }
}

int RunTally::UpdateExit() const
{
    // Two refused files give CLI_EXIT_FIRMWARE; one refused file and one unit gone give
    // CLI_EXIT_UPDATE_FAILED.
    return failed > 0    ? (fileRefusedOnly ? CLI_EXIT_FIRMWARE : CLI_EXIT_UPDATE_FAILED)
           : interrupted ? CLI_EXIT_INTERRUPTED
                         : CLI_EXIT_SUCCESS;
}
