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

FileHandle OpenForAppending(const std::u16string &path)
{
    if (path.find(u'\0') != std::u16string::npos) {
        errno = EINVAL;
        return nullptr;
    }
    return FileHandle(std::fopen(Utf16ToUtf8(path).c_str(), "ab"));
}

bool SameFile(const std::u16string &first, const std::u16string &second)
{
    struct stat a {}, b {};
    return stat(Utf16ToUtf8(first).c_str(), &a) == 0 && stat(Utf16ToUtf8(second).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsRegularFile(std::FILE *file)
{
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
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
