/*
 * Makes files that must not exist yet and flushes them, using POSIX descriptors under C streams.
 */
#include "new_file.h"

#include <fcntl.h>
#include <unistd.h>

std::FILE *CreateNewFile(const std::filesystem::path &path)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return nullptr;
    std::FILE *file = fdopen(descriptor, "wb");
    // The stream owns the descriptor only once fdopen succeeds.
    if (file == nullptr)
        close(descriptor);
    return file;
}

bool FlushToDisk(std::FILE *file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }
