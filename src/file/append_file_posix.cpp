// Appending outside Windows: O_APPEND makes each write land whole at the
// file's end, whatever other processes append meanwhile.
#include "append_file.h"

#include "utf8_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AppendFile::~AppendFile() { Close(); }

void AppendFile::Close()
{
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
    handle_ = -1;
}

bool AppendFile::Open(const std::u16string &path)
{
    Close();
    if (path.find(u'\0') != std::u16string::npos) {
        errno = EINVAL;
        return false;
    }
    const int descriptor = open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    handle_ = descriptor;
    wasEmpty_ = info.st_size == 0;
    return true;
}

bool AppendFile::Append(const std::string &record)
{
    if (handle_ < 0) {
        errno = EBADF;
        return false;
    }
    const ssize_t written = write(static_cast<int>(handle_), record.data(), record.size());
    if (written < 0)
        return false;
    // A short write would leave half a record that the next one continues.
    if (static_cast<size_t>(written) != record.size()) {
        errno = ENOSPC;
        return false;
    }
    return fsync(static_cast<int>(handle_)) == 0;
}
