// Files outside Windows: paths are handed to the system as UTF-8, and error
// texts come from strerror.
#include "file_open.h"

#include "utf8_text.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

FileHandle OpenForReading(const std::u16string &path)
{
    // A NUL inside the path would silently cut it short.
    if (path.find(u'\0') != std::u16string::npos) {
        errno = EINVAL;
        return nullptr;
    }
    FileHandle file(std::fopen(Utf16ToUtf8(path).c_str(), "rb"));
    if (!file)
        return nullptr;
    // A folder opens here, and only its first read would fail; refuse it now,
    // as the Windows side does.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

std::u16string LastErrorText()
{
    // The program never sets a locale, so the C locale's texts are plain ASCII.
    const char *text = std::strerror(errno);
    std::u16string result;
    for (const char *p = text; *p != '\0' && *p != '\r' && *p != '\n'; ++p)
        result += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return result;
}
