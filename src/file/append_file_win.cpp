// Appending on Windows: a handle opened with FILE_APPEND_DATA alone writes
// each WriteFile whole at the file's end, which the run-time library's "a"
// mode (a seek to the end, then a write) does not promise between processes.
#include "append_file.h"

#include <windows.h>

AppendFile::~AppendFile() { Close(); }

void AppendFile::Close()
{
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

bool AppendFile::Open(const std::u16string &path)
{
    Close();
    if (path.find(u'\0') != std::u16string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const HANDLE file =
        CreateFileW(reinterpret_cast<const wchar_t *>(path.c_str()), FILE_APPEND_DATA | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    wasEmpty_ = size.QuadPart == 0;
    return true;
}

bool AppendFile::Append(const std::string &record)
{
    if (handle_ == -1) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    DWORD written = 0;
    if (!WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr))
        return false;
    if (written != record.size()) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return FlushFileBuffers(file) != FALSE;
}
