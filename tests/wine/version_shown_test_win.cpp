// End to end: the staged updater, started against the simulated HidDevice.dll,
// opens at (0, 0) with the size of the NORMAL picture and shows the version
// the device reports, painted exactly as the main window paints it; it ends
// when closed. Usage: version_shown_test <stage folder> <expected version>.
#include "main_window_paint.h"
#include "scoped_handles_win.h"
#include "skin_pictures_win.h"
#include "test_bitmaps.h"
#include "wine_check.h"

#include <string>

namespace {

constexpr DWORD START_TIMEOUT_MS = 30000;
constexpr DWORD VERSION_TIMEOUT_MS = 15000;

// Carries the process to look for into the EnumWindows callback and the window found back out.
struct Search {
    DWORD processId;
    HWND found;
};

// Stops at the visible main window of the searched process.
BOOL CALLBACK FindInProcess(HWND window, LPARAM context)
{
    auto *search = reinterpret_cast<Search *>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    // A process can own several top-level windows, so owner, visibility and title must all match;
    // otherwise TRUE continues with the next window.
    if (owner != search->processId || !IsWindowVisible(window) || std::wstring(title) != L"Q7N0 FW Update")
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindMainWindow(DWORD processId)
{
    // The result stays null when no window matches, which lets the caller simply try again.
    Search search{processId, nullptr};
    EnumWindows(&FindInProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Pixels that differ between two canvases inside `area`.
int Differences(const Canvas &a, const Canvas &b, const RECT &area)
{
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            count += a.Pixel(x, y) != b.Pixel(x, y) ? 1 : 0;
    return count;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3) {
        std::printf("usage: version_shown_test <stage folder> <expected version>\n");
        return 2;
    }
    const std::wstring folder = std::wstring(argv[1]) + L"\\";
    const std::wstring expectedVersion = argv[2];

    CBitmap background;
    CBitmap bar;
    SIZE size{};
    // The picture's size is also the window size expected below and the size of the canvases.
    LoadSkinPicture(folder + L"skins\\normal.bmp", background, &size);
    LoadSkinPicture(folder + L"skins\\bar.bmp", bar, nullptr);
    CHECK(size.cx > 0 && size.cy > 0);

    // Quoted because the folder may contain spaces. The string is not const, since CreateProcessW
    // may write into the command line it is given.
    std::wstring commandLine = L"\"" + folder + L"Q7N0Update.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
        std::printf("cannot start the updater: error %lu\n", GetLastError());
        return 1;
    }
    const UniqueHandle processHandle(process.hProcess);
    const UniqueHandle threadHandle(process.hThread);

    HWND window = nullptr;
    // Looks every 200 ms, at most 150 times, and stops at the first match.
    for (DWORD waited = 0; !window && waited < START_TIMEOUT_MS; waited += 200) {
        Sleep(200);
        window = FindMainWindow(process.dwProcessId);
    }
    CHECK(window != nullptr);
    if (window) {
        RECT outer{};
        GetWindowRect(window, &outer);
        CHECK_EQ(outer.left, 0);
        CHECK_EQ(outer.top, 0);
        CHECK_EQ(outer.right - outer.left, size.cx);
        CHECK_EQ(outer.bottom - outer.top, size.cy);

        const int width = size.cx;
        const int height = size.cy;
        Canvas expected(width, height);
        DrawMainWindow(expected.Dc(), width, height,
                       MainWindowPicture{background, bar, L"Click update to begin", expectedVersion, 0});
        // The same picture without a version serves as a counterpart: if it hardly differed from
        // the expected one, a match on screen would not prove that the version is shown.
        Canvas withoutVersion(width, height);
        DrawMainWindow(withoutVersion.Dc(), width, height,
                       MainWindowPicture{background, bar, L"Click update to begin", L"", 0});
        const RECT versionArea{VERSION_AT.x, VERSION_AT.y - 2, width, VERSION_AT.y + 20};
        // Spans the full width from just above the firmware label to below the status line; only
        // this part of the screen is compared.
        const RECT textArea{0, FIRMWARE_LABEL_AT.y - 5, width, STATUS_LINE_AT.y + 20};
        CHECK(Differences(expected, withoutVersion, versionArea) > 20); // the version is visible at all

        // The version arrives about a second after the window shows.
        Canvas shown(width, height);
        // Starts at -1 because 0 means a match and would skip the loop.
        int differences = -1;
        for (DWORD waited = 0; differences != 0 && waited < VERSION_TIMEOUT_MS; waited += 250) {
            Sleep(250);
            HDC screen = GetDC(nullptr);
            // Copies from the screen's corner, which works because the window is expected at (0,
            // 0), so window and screen coordinates agree. Each round takes a new copy, as the
            // version may appear between two rounds.
            BitBlt(shown.Dc(), 0, 0, width, height, screen, 0, 0, SRCCOPY);
            ReleaseDC(nullptr, screen);
            differences = Differences(shown, expected, textArea);
        }
        CHECK_EQ(differences, 0);
        // If this prints 0, the screen still looks as it does without a version; a larger number
        // means something else was drawn there.
        if (differences != 0)
            std::printf("version area differs from an empty version in %d pixels\n",
                        Differences(shown, withoutVersion, versionArea));

        // Posting returns at once; the wait below gives the updater up to 15 seconds to end.
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    // Also reached when no window was found. No close was posted then, so an updater still running
    // after the wait is terminated and does not outlive the test.
    const bool ended = WaitForSingleObject(process.hProcess, 15000) == WAIT_OBJECT_0;
    CHECK(ended);
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    // Starts as a failure, so the check also fails if the exit code cannot be read. A terminated
    // updater does not report 0 either.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CHECK_EQ(exitCode, 0);
    return CheckResult("version_shown_test");
}
