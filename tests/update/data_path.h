// The path of a fixture file in tests/update/data.
#pragma once

#include "utf8_text.h"

#include <string>

inline std::u16string DataPath(const std::string &name)
{
    return Utf8ToUtf16(std::string(Q7N0_TEST_DATA) + "/" + name);
}
