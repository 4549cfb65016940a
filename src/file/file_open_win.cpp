// Files on Windows: wide paths straight to the run-time library, and error
// texts from the system's message table.
#include "file_open.h"

#include "scoped_handles_win.h"
#include "system_error_text_win.h"
#include "wide_text_win.h"

#include <io.h>
#include <share.h>
#include <windows.h>

FileHandle OpenForReading(const std::u16string &path)
{
    // A NUL inside the path would silently cut it short.
    if (path.find(u'\0') != std::u16string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // wchar_t and char16_t are both UTF-16 units on Windows.
    const auto *widePath = reinterpret_cast<const wchar_t *>(path.c_str());
    // Opening a folder would fail with "Access is denied", which sends the
    // user looking at permissions. ERROR_DIRECTORY_NOT_SUPPORTED would say it
    // best but has no text under Wine; ERROR_DIRECTORY ("The directory name
    // is invalid.") at least points at the folder, on Windows and under Wine.
    const DWORD attributes = GetFileAttributesW(widePath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetLastError(ERROR_DIRECTORY);
        return nullptr;
    }
    return FileHandle(_wfsopen(widePath, L"rb", _SH_DENYNO));
}

FileHandle OpenForAppending(const std::u16string &path)
{
    if (path.find(u'\0') != std::u16string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    return FileHandle(_wfsopen(reinterpret_cast<const wchar_t *>(path.c_str()), L"ab", _SH_DENYNO));
}

namespace {

// The volume and the file's index: one file has one pair, whatever its name.
bool FileIdentity(const std::u16string &path, BY_HANDLE_FILE_INFORMATION &info)
{
    const UniqueHandle file(CreateFileW(reinterpret_cast<const wchar_t *>(path.c_str()), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.Valid() && GetFileInformationByHandle(file.Get(), &info) != FALSE;
}

} // namespace

bool SameFile(const std::u16string &first, const std::u16string &second)
{
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return FileIdentity(first, a) && FileIdentity(second, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool IsRegularFile(std::FILE *file)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

std::u16string LastErrorText()
{
    const std::wstring message = SystemMessage(GetLastError());
    const size_t lineEnd = message.find_first_of(L"\r\n");
    return FromWide(message.substr(0, lineEnd));
}
