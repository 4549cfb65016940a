// The bitmap button: the picture each state shows in push and toggle mode,
// what it tells its parent, the keys it swallows, the plain face it shows
// without pictures, and that its pictures go with it.
#include "bitmap_button.h"
#include "test_bitmaps.h"
#include "wine_check.h"

#include <commctrl.h>

#include <vector>

namespace {

constexpr COLORREF NORMAL_RED = RGB(200, 0, 0);
constexpr COLORREF HOVER_GREEN = RGB(0, 200, 0);
constexpr COLORREF PRESSED_BLUE = RGB(0, 0, 200);
constexpr COLORREF DISABLED_YELLOW = RGB(200, 200, 0);
constexpr RECT BUTTON_AREA{10, 10, 60, 40};

// A top-level window that records what its buttons send.
class RecordingParent : public CWnd {
public:
    struct Command {
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Command> commands;
    std::vector<LPARAM> moves;

    RecordingParent()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"Q7N0ButtonTestParent";
        RegisterClassW(&windowClass);
        SubclassWindow(CreateWindowExW(0, windowClass.lpszClassName, L"parent", WS_POPUP | WS_VISIBLE, 100, 100, 300,
                                       200, nullptr, nullptr, windowClass.hInstance, nullptr));
        SetForegroundWindow(GetSafeHwnd());
        SetActiveWindow(GetSafeHwnd());
    }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        commands.push_back({wParam, lParam});
        return TRUE;
    }
    bool OnMessage(UINT message, WPARAM, LPARAM lParam, LRESULT &result) override
    {
        if (message != WM_MOUSEMOVE)
            return false;
        moves.push_back(lParam);
        result = 0;
        return true;
    }
};

struct Sources {
    CBitmap normal, hover, pressed, disabled;
    Sources()
    {
        normal.Attach(MakeSolidBitmap(200, 100, NORMAL_RED));
        hover.Attach(MakeSolidBitmap(200, 100, HOVER_GREEN));
        pressed.Attach(MakeSolidBitmap(200, 100, PRESSED_BLUE));
        disabled.Attach(MakeSolidBitmap(200, 100, DISABLED_YELLOW));
    }
};

void PumpMessages()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

COLORREF ColourOf(const CBitmap &picture)
{
    if (picture.IsEmpty())
        return CLR_INVALID;
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(picture);
    return GetPixel(dc.GetSafeHdc(), 0, 0);
}

COLORREF Shown(const CBitmapBtn &button, UINT itemState) { return ColourOf(button.PictureForState(itemState)); }

void MakeButton(CBitmapBtn &button, const RecordingParent &parent, const Sources &sources, int toggleMode)
{
    button.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, BUTTON_AREA, parent.GetSafeHwnd(), 0);
    button.SetStatePictures(sources.normal, sources.hover, sources.pressed, sources.disabled, BUTTON_AREA);
    button.toggleMode = toggleMode;
    button.SetToolTipText(L"tip");
}

void MoveOver(const CBitmapBtn &button, WPARAM keys = 0)
{
    SendMessageW(button.GetSafeHwnd(), WM_MOUSEMOVE, keys, MAKELPARAM(5, 5));
}

void MoveAway(const CBitmapBtn &button, WPARAM keys = 0)
{
    SendMessageW(button.GetSafeHwnd(), WM_MOUSEMOVE, keys, MAKELPARAM(150, 120)); // inside the parent
}

void TestPushModePictures(RecordingParent &parent, const Sources &sources)
{
    CBitmapBtn button;
    MakeButton(button, parent, sources, 0);
    CHECK_EQ(Shown(button, 0), NORMAL_RED);
    CHECK_EQ(Shown(button, ODS_SELECTED), PRESSED_BLUE);
    CHECK_EQ(Shown(button, ODS_DISABLED), DISABLED_YELLOW);
    CHECK_EQ(Shown(button, ODS_SELECTED | ODS_DISABLED), PRESSED_BLUE);

    CHECK(GetActiveWindow() == parent.GetSafeHwnd());
    MoveOver(button);
    CHECK(button.IsHovering());
    CHECK(GetCapture() == button.GetSafeHwnd());
    CHECK_EQ(Shown(button, 0), HOVER_GREEN);
    CHECK_EQ(Shown(button, ODS_DISABLED), HOVER_GREEN); // hover wins over disabled in push mode
    CHECK_EQ(Shown(button, ODS_SELECTED), PRESSED_BLUE);

    MoveAway(button);
    CHECK(!button.IsHovering());
    CHECK(GetCapture() == nullptr);
    CHECK_EQ(Shown(button, 0), NORMAL_RED);

    // Leaving while the left button is held ends hovering but keeps the
    // capture, so the release still reaches the button.
    MoveOver(button);
    MoveAway(button, MK_LBUTTON);
    CHECK(!button.IsHovering());
    CHECK(GetCapture() == button.GetSafeHwnd());
    CHECK_EQ(Shown(button, 0), NORMAL_RED);
    ReleaseCapture();
}

void TestToggleModePictures(RecordingParent &parent, const Sources &sources)
{
    CBitmapBtn button;
    MakeButton(button, parent, sources, 1);
    CHECK_EQ(Shown(button, 0), NORMAL_RED);
    CHECK_EQ(Shown(button, ODS_SELECTED), NORMAL_RED); // the pressed state does not count
    CHECK_EQ(Shown(button, ODS_DISABLED), DISABLED_YELLOW);
    MoveOver(button);
    CHECK_EQ(Shown(button, 0), HOVER_GREEN);
    CHECK_EQ(Shown(button, ODS_DISABLED), DISABLED_YELLOW); // disabled wins over everything

    parent.commands.clear();
    SendMessageW(button.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    CHECK(button.IsToggledOn());
    CHECK_EQ(Shown(button, 0), PRESSED_BLUE);
    CHECK_EQ(Shown(button, ODS_DISABLED), DISABLED_YELLOW);
    CHECK_EQ(parent.commands.size(), 1);
    if (!parent.commands.empty()) {
        CHECK_EQ(parent.commands[0].wParam, CBitmapBtn::TOGGLE_COMMAND);
        CHECK(parent.commands[0].lParam == reinterpret_cast<LPARAM>(button.GetSafeHwnd()));
    }
    // A release away from the button still flips it back.
    SendMessageW(button.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(150, 120));
    CHECK(!button.IsToggledOn());
    CHECK_EQ(parent.commands.size(), 2);
    ReleaseCapture();
}

void TestWhatTheParentHears(RecordingParent &parent, const Sources &sources)
{
    CBitmapBtn button;
    MakeButton(button, parent, sources, 0);
    const auto handle = reinterpret_cast<LPARAM>(button.GetSafeHwnd());

    parent.commands.clear();
    SendMessageW(button.GetSafeHwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    CHECK_EQ(parent.commands.size(), 1);
    if (!parent.commands.empty()) {
        CHECK_EQ(HIWORD(parent.commands[0].wParam), CBitmapBtn::RIGHT_PRESS_CODE);
        CHECK(parent.commands[0].lParam == handle);
    }

    // A click in push mode: the standard BN_CLICKED, and the button still hovers.
    parent.commands.clear();
    MoveOver(button);
    SendMessageW(button.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(button.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    PumpMessages();
    CHECK_EQ(parent.commands.size(), 1);
    if (!parent.commands.empty()) {
        CHECK_EQ(HIWORD(parent.commands[0].wParam), BN_CLICKED);
        CHECK(parent.commands[0].lParam == handle);
    }
    CHECK(button.IsHovering());

    // Keys are swallowed: the space bar does not press a focused button.
    parent.commands.clear();
    SetFocus(button.GetSafeHwnd());
    SendMessageW(button.GetSafeHwnd(), WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(button.GetSafeHwnd(), WM_KEYUP, VK_SPACE, 0);
    PumpMessages();
    CHECK_EQ(parent.commands.size(), 0);
    ReleaseCapture();
    PumpMessages();

    // Moves are passed on in screen coordinates; a drag that began elsewhere is not.
    MoveAway(button);
    PumpMessages();
    parent.moves.clear();
    MoveOver(button);
    PumpMessages();
    POINT screen{5, 5};
    ClientToScreen(button.GetSafeHwnd(), &screen);
    CHECK_EQ(parent.moves.size(), 1);
    if (!parent.moves.empty())
        CHECK(parent.moves[0] == MAKELPARAM(screen.x, screen.y));
    MoveAway(button);
    PumpMessages();
    parent.moves.clear();
    MoveOver(button, MK_LBUTTON);
    PumpMessages();
    CHECK(!button.IsHovering());
    CHECK_EQ(parent.moves.size(), 0);
}

void TestDrawing(RecordingParent &parent, const Sources &sources)
{
    CBitmapBtn skinned;
    MakeButton(skinned, parent, sources, 0);
    CBitmapBtn plain; // its pictures never set, as with a skin that did not load
    plain.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, {70, 10, 120, 40}, parent.GetSafeHwnd(), 0);

    for (CBitmapBtn *button : {&skinned, &plain}) {
        Canvas canvas(50, 30);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = ODS_SELECTED;
        item.hwndItem = button->GetSafeHwnd();
        item.hDC = canvas.Dc();
        item.rcItem = {0, 0, 50, 30};
        // Through the parent, which hands the request to the button.
        CHECK_EQ(SendMessageW(parent.GetSafeHwnd(), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item)), TRUE);
        if (button == &skinned) {
            CHECK_EQ(canvas.Pixel(25, 15), PRESSED_BLUE);
            CHECK_EQ(canvas.Count(PRESSED_BLUE, 0, 0, 50, 30), 50 * 30);
        } else {
            CHECK_EQ(canvas.Pixel(25, 15), GetSysColor(COLOR_BTNFACE));
            CHECK_EQ(canvas.Pixel(0, 0), GetSysColor(COLOR_3DDKSHADOW));
            CHECK_EQ(canvas.Pixel(49, 29), GetSysColor(COLOR_3DDKSHADOW));
        }
    }
}

struct ToolTipSearch {
    HWND button;
    HWND found;
};

// Stops at the tooltip window that has the searched button as its tool.
BOOL CALLBACK FindToolTip(HWND window, LPARAM context)
{
    auto *search = reinterpret_cast<ToolTipSearch *>(context);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (lstrcmpiW(className, TOOLTIPS_CLASSW) != 0)
        return TRUE;
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    if (!SendMessageW(window, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)) || tool.hwnd != search->button)
        return TRUE;
    search->found = window;
    return FALSE;
}

// The tooltip window whose tool is `button`, or null. (A child window cannot
// own a pop-up: the system makes the button's top-level window the owner.)
HWND ToolTipOf(const CBitmapBtn &button)
{
    ToolTipSearch search{button.GetSafeHwnd(), nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &FindToolTip, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void TestStyles(RecordingParent &parent, const Sources &sources)
{
    CBitmapBtn button;
    MakeButton(button, parent, sources, 0);
    const DWORD style = button.GetStyle();
    CHECK_EQ(style & BS_TYPEMASK, BS_OWNERDRAW);
    CHECK_EQ(style & (WS_TABSTOP | WS_BORDER), 0);
    CHECK_EQ(GetClassLongPtrW(button.GetSafeHwnd(), GCL_STYLE) & CS_PARENTDC, 0);
    // The tooltip is a plain pop-up: like the hover picture, it shows only
    // while a window of the program is active.
    const HWND toolTip = ToolTipOf(button);
    CHECK(toolTip != nullptr);
    if (toolTip) {
        const auto toolTipStyle = static_cast<DWORD>(GetWindowLongPtrW(toolTip, GWL_STYLE));
        CHECK_EQ(toolTipStyle & WS_POPUP, WS_POPUP);
        CHECK_EQ(toolTipStyle & (TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_BALLOON), 0);
    }
}

} // namespace

int main()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    const long before = LiveGdiHandles();
    {
        const Sources sources;
        RecordingParent parent;
        TestPushModePictures(parent, sources);
        TestToggleModePictures(parent, sources);
        TestWhatTheParentHears(parent, sources);
        TestDrawing(parent, sources);
        TestStyles(parent, sources);
    }
    CHECK_EQ(LiveGdiHandles(), before); // buttons, pictures and sources are all gone
    return CheckResult("button_test");
}
