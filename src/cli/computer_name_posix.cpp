#include "computer_name.h"

#include "utf8_text.h"

#include <climits>
#include <unistd.h>

std::u16string ComputerName()
{
    // HOST_NAME_MAX is 64 on Linux; a name that fills the buffer may lack its NUL.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return Utf8ToUtf16(name);
}
