// Where the program takes its DLLs from. A DLL named without a path is
// otherwise looked for in the program's folder first, so a DLL of a system
// name planted beside the program (in a downloads folder, say) would be
// loaded in place of the system's.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

// A loaded DLL, freed once. Kept here rather than in scoped_handles_win.h,
// whose COM owner brings <unknwn.h>: the window code includes this header
// beside the XML reader, some of whose names <unknwn.h> defines too.
struct ModuleFreer {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

// GetProcAddress cast to the entry's type. The cast goes through FARPROC,
// which every function pointer type converts from; null stays null.
template <typename Function>
Function EntryOf(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// First thing at start: DLLs loaded by name come from System32 and the
// program's folder only, never from the current folder or PATH. Found at run
// time, so that the program still starts where the system lacks the call
// (Windows 7 without KB2533623); false there.
inline bool RestrictDllSearchPath()
{
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI *)(DWORD);
    const auto setDefaultDllDirectories =
        EntryOf<SetDefaultDllDirectoriesCall>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    return setDefaultDllDirectories != nullptr &&
           setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR) != FALSE;
}

// A system DLL that is not one of the known DLLs (which the system always
// takes from System32), loaded from System32 alone and held until its owner
// goes. The program imports none of them statically: an import is resolved
// before the program's first line runs, and from the program's folder first.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t *name) : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
    {
    }

    bool Loaded() const { return module_ != nullptr; }
    // The named entry as `Function`; null when the DLL or the entry is missing.
    template <typename Function>
    Function Entry(const char *name) const
    {
        return module_ ? EntryOf<Function>(module_.get(), name) : nullptr;
    }

private:
    UniqueModule module_;
};
