// Character classes of the markup scanner, answered by one table lookup.
#pragma once

#include <cstdint>

enum CharClass : std::uint8_t {
    CLASS_BLANK = 0x01,     // " \t\n\r"
    CLASS_DELIMITER = 0x02, // ends a ReadName token (also NUL)
    CLASS_NAME_STOP = 0x04, // ends a tag name in NextNode: blanks, "/", ">" (also NUL)
};

// Classes of the ASCII units; every unit above 0x7F belongs to no class.
struct CharClassTable {
    std::uint8_t classes[128] = {};
    constexpr CharClassTable()
    {
        classes[0] = CLASS_DELIMITER | CLASS_NAME_STOP;
        for (char c : {' ', '\t', '\n', '\r'})
            classes[static_cast<int>(c)] |= CLASS_BLANK | CLASS_DELIMITER | CLASS_NAME_STOP;
        for (char c : {'<', '>', '=', '\\', '/', '?', '!', '"', '\'', ';'})
            classes[static_cast<int>(c)] |= CLASS_DELIMITER;
        classes[static_cast<int>('/')] |= CLASS_NAME_STOP;
        classes[static_cast<int>('>')] |= CLASS_NAME_STOP;
    }
};
inline constexpr CharClassTable charClasses;

inline bool HasClass(char16_t c, std::uint8_t mask) { return c < 0x80 && (charClasses.classes[c] & mask) != 0; }
