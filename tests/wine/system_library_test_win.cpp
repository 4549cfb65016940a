// Where the program's DLLs come from: the search path is restricted, a
// system DLL that is not a known DLL is taken from System32 with its entries,
// and the program's own path is read whole, as is a path made full.
#include "full_path_name_win.h"
#include "module_file_name_win.h"
#include "system_library_win.h"
#include "wine_check.h"

#include <windows.h>
#include <timeapi.h>

#include <string>

namespace {

std::wstring FolderOf(const std::wstring &path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

void TestSystemLibraryFromSystem32()
{
    const SystemLibrary winmm(L"winmm.dll");
    CHECK(winmm.Loaded());
    CHECK(winmm.Entry<decltype(&timeBeginPeriod)>("timeBeginPeriod") != nullptr);
    CHECK(winmm.Entry<decltype(&timeBeginPeriod)>("NoSuchEntry") == nullptr);
    const std::wstring path = ModuleFileName(GetModuleHandleW(L"winmm.dll"));
    CHECK(!SystemFolder().empty());
    CHECK(lstrcmpiW(FolderOf(path).c_str(), SystemFolder().c_str()) == 0);

    const SystemLibrary missing(L"q7n0_no_such_library.dll");
    CHECK(!missing.Loaded());
    CHECK(missing.Entry<decltype(&timeBeginPeriod)>("timeBeginPeriod") == nullptr);
}

void TestProgramPath()
{
    const std::wstring path = ModuleFileName(nullptr);
    wchar_t whole[MODULE_PATH_LIMIT] = {};
    const DWORD length = GetModuleFileNameW(nullptr, whole, MODULE_PATH_LIMIT);
    CHECK(length > 0 && length < MODULE_PATH_LIMIT);
    CHECK(path == std::wstring(whole, length));
    CHECK(path.size() > 4 && lstrcmpiW(path.c_str() + path.size() - 4, L".exe") == 0);
}

// A relative path is made full against the current folder, `..` resolved,
// also where the result is longer than MAX_PATH; nothing is looked up on disk.
void TestFullPathName()
{
    wchar_t current[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
    CHECK(length > 0 && length < MAX_PATH);
    std::wstring folder(current, length);
    if (folder.back() != L'\\')
        folder += L'\\';
    CHECK(FullPathName(L"a\\..\\b.dll") == folder + L"b.dll");
    const std::wstring longName(MAX_PATH + 40, L'x');
    CHECK(FullPathName(longName) == folder + longName);
    CHECK(FullPathName(L"Z:\\q7n0\\.\\lib.dll") == L"Z:\\q7n0\\lib.dll");
}

} // namespace

int main()
{
    CHECK(RestrictDllSearchPath());
    TestSystemLibraryFromSystem32();
    TestProgramPath();
    TestFullPathName();
    return CheckResult("system_library_test");
}
