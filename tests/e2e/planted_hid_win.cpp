// planted hid.dll: what an attacker would leave beside the program, in a
// downloads folder say. It exports the HID entries a HID library imports (the
// hardware HidDevice.dll's among them), so that a loader that takes it in
// place of the system's resolves them and runs its DllMain, which leaves a
// marker file beside it. The end-to-end case checks that the
// marker never appears.
#include <windows.h>

namespace {

const wchar_t MARKER_NAME[] = L"planted-hid-loaded.txt";

void LeaveMarker(HINSTANCE instance)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    wchar_t *slash = path + length;
    while (slash > path && slash[-1] != L'\\')
        --slash;
    if (static_cast<size_t>(slash - path) + sizeof MARKER_NAME / sizeof MARKER_NAME[0] > MAX_PATH)
        return;
    lstrcpyW(slash, MARKER_NAME);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const char text[] = "loaded\n";
    DWORD written = 0;
    WriteFile(file, text, sizeof text - 1, &written, nullptr);
    CloseHandle(file);
}

} // namespace

// Every export of the .def file: fails, as a call of a missing device would.
extern "C" BOOLEAN WINAPI PlantedEntry() { return FALSE; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        LeaveMarker(instance);
    return TRUE;
}
