/*
 * Makes files that must not exist yet and flushes them, using the Windows C runtime's descriptors.
 */
#include "new_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

std::FILE *CreateNewFile(const std::filesystem::path &path)
{
    // _O_EXCL fails on an existing name; _O_BINARY keeps newline bytes untranslated.
    const int descriptor =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (descriptor < 0)
        return nullptr;
    std::FILE *file = _fdopen(descriptor, "wb");
    if (file == nullptr)
        _close(descriptor);
    return file;
}

// _commit is the C library's FlushFileBuffers.
bool FlushToDisk(std::FILE *file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }
