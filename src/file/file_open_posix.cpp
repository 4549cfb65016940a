// Files outside Windows: paths are handed to the system as UTF-8, and error
// texts come from strerror.
#include "file_open.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

void AppendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A surrogate without its partner cannot be spelled in UTF-8; it becomes
// the replacement character, which names no file the caller meant.
std::string Utf16ToUtf8(const std::u16string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace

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
