// The name primitives of the markup scanner: ReadName, NameMatches, TokenText.
#include "text_scanner.h"

#include "char_classes.h"

bool ReadName(TextScanner &scanner)
{
    const char16_t *text = scanner.text;
    int i = scanner.next;
    while (IsBlank(text[i]))
        ++i;
    // Leaves an empty token and next on the NUL, so a further call returns false again.
    if (text[i] == 0) {
        scanner.tokenStart = scanner.next = i;
        scanner.tokenEnd = i - 1;
        return false;
    }
    scanner.tokenStart = i;
    while (!HasClass(text[i], CLASS_DELIMITER))
        ++i;
    // Without this step next would stay on the delimiter and each later call would return the same
    // empty token.
    if (i == scanner.tokenStart)
        ++i; // a delimiter is a token of its own
    scanner.next = i;
    scanner.tokenEnd = i - 1;
    return true;
}

bool NameMatches(const TextScanner &scanner, std::u16string_view name)
{
    int count = scanner.tokenEnd - scanner.tokenStart + 1;
    // A negative count cast to size_t would be huge; clamped, it compares as an empty token.
    if (count < 0)
        count = 0;
    if (static_cast<size_t>(count) > name.size())
        return false;
    const char16_t *token = scanner.text + scanner.tokenStart;
    const bool ignoreCase = (scanner.scanFlags & DOC_IGNORE_CASE) != 0;
    for (int k = 0; k < count; ++k) {
        if (CompareUnit(token[k], ignoreCase) != CompareUnit(name[k], ignoreCase))
            return false;
    }
    // The size test comes first because name[count] is past the end when the lengths are equal.
    // Token "a" matches the names "a" and "a=b" but not "ab".
    return static_cast<size_t>(count) == name.size() || NameGoesOnWith(name[count]);
}

std::u16string TokenText(const TextScanner &scanner)
{
    if (scanner.tokenEnd < scanner.tokenStart)
        return {};
    return std::u16string(scanner.text + scanner.tokenStart,
                          static_cast<size_t>(scanner.tokenEnd - scanner.tokenStart + 1));
}
