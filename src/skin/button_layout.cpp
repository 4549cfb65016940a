#include "button_layout.h"

#include <algorithm>
#include <limits>

namespace {

// The blanks a formatted scan skips before a number.
bool IsScanSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads one "%d" at pos: blanks, an optional sign, then at least one digit.
// A number beyond the 32-bit range is held at the nearest limit rather than
// left to the run-time library's undefined overflow.
bool ScanInt(std::u16string_view text, std::size_t &pos, std::int64_t &value)
{
    std::size_t at = pos;
    while (at < text.size() && IsScanSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    if (at >= text.size() || !IsDigit(text[at]))
        return false;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        magnitude = std::min(magnitude * 10 + (text[at] - u'0'), limit);
    }
    value = negative ? -magnitude : std::min(magnitude, limit - 1);
    pos = at;
    return true;
}

std::int32_t ClampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// The four numbers are read as the format "%d,%d,%d,%d" reads them: each
// comma must follow its number directly and the scan stops at the first
// mismatch. The first field is skipped, so a description without it loses
// its first number instead; the tooltip is the field before the last comma.
ButtonLayout ParseButtonLayout(std::u16string_view description)
{
    const std::size_t firstComma = description.find(u',');
    const std::u16string_view rest =
        firstComma == std::u16string_view::npos ? description : description.substr(firstComma + 1);

    std::int64_t numbers[4] = {0, 0, 0, 0}; // x, y, width, height; missing ones stay 0
    std::size_t pos = 0;
    for (int index = 0; index < 4; ++index) {
        if (index > 0) {
            if (pos >= rest.size() || rest[pos] != u',')
                break;
            ++pos;
        }
        if (!ScanInt(rest, pos, numbers[index]))
            break;
    }

    ButtonLayout layout;
    layout.left = ClampToInt32(numbers[0]);
    layout.top = ClampToInt32(numbers[1]);
    layout.right = ClampToInt32(numbers[0] + numbers[2]);
    layout.bottom = ClampToInt32(numbers[1] + numbers[3]);
    layout.isToggle = rest.find(u"TRUE") != std::u16string_view::npos;

    const std::size_t lastComma = rest.rfind(u',');
    const std::u16string_view beforeFlag =
        lastComma == std::u16string_view::npos ? std::u16string_view{} : rest.substr(0, lastComma);
    const std::size_t tipComma = beforeFlag.rfind(u',');
    layout.tipText =
        std::u16string(tipComma == std::u16string_view::npos ? beforeFlag : beforeFlag.substr(tipComma + 1));
    return layout;
}
