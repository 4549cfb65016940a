// list_windows: prints the visible top-level windows of the Wine session with
// their children, so that the end-to-end tests can read a message box's
// caption and text and find its buttons on the screen. One line a window:
//
//   window hwnd=<hex> class=<class> title=<text> rect=<left>,<top>,<right>,<bottom>
//     child hwnd=<hex> class=<class> text=<text> rect=<left>,<top>,<right>,<bottom> id=<id>
//
// Rectangles are in screen coordinates; texts are UTF-8 with line breaks
// shown as \n.
#include <windows.h>

#include <cstdio>
#include <string>

#include "test_text_win.h"

namespace {

// UTF-8 on one line: carriage returns dropped, line feeds shown as \n.
std::string OneLineUtf8(const std::wstring &text)
{
    std::wstring flat;
    for (wchar_t c : text) {
        if (c == L'\r')
            continue;
        if (c == L'\n')
            flat += L"\\n";
        else
            flat += c;
    }
    return ToUtf8(flat);
}

std::string Describe(HWND window, const char *textKey)
{
    wchar_t className[256] = L"";
    GetClassNameW(window, className, 256);
    // WM_GETTEXT crosses processes, unlike GetWindowText on another process's control.
    wchar_t text[1024] = L"";
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    RECT rect{};
    GetWindowRect(window, &rect);
    char line[2600];
    std::snprintf(line, sizeof(line), "hwnd=%llx class=%s %s=%s rect=%ld,%ld,%ld,%ld",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)), OneLineUtf8(className).c_str(),
                  textKey, OneLineUtf8(text).c_str(), rect.left, rect.top, rect.right, rect.bottom);
    return line;
}

BOOL CALLBACK PrintChild(HWND child, LPARAM)
{
    if (IsWindowVisible(child))
        std::printf("  child %s id=%d\n", Describe(child, "text").c_str(), GetDlgCtrlID(child));
    return TRUE;
}

BOOL CALLBACK PrintTopLevel(HWND window, LPARAM)
{
    if (!IsWindowVisible(window))
        return TRUE;
    std::printf("window %s\n", Describe(window, "title").c_str());
    EnumChildWindows(window, PrintChild, 0);
    return TRUE;
}

} // namespace

int main()
{
    EnumWindows(PrintTopLevel, 0);
    return 0;
}
