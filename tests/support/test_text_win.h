// Text at the edges of the Windows test programs: paths CTest hands over,
// and UTF-16 text written out as UTF-8.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

#include "full_path_name_win.h"

// CTest hands over the build tree's Unix paths; Wine maps / to drive Z:.
// The path comes back full, with backslashes: a DLL loaded from its own
// folder alone (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR) must be named by a full
// path, and a path typed by hand may be relative.
inline std::wstring ToWindowsPath(std::wstring path)
{
    if (!path.empty() && path[0] == L'/')
        path = L"Z:" + path;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return FullPathName(path);
}

// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string ToUtf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}
