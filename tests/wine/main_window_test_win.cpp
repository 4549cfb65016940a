// The main window in this process, on a device library of test doubles and
// without skin files beside it: the default size at (0, 0), the progress
// message's percentages, what the progress message and the refresh timer
// repaint, the Update button only while updates are enabled, and real paints
// that leave no drawing object behind.
#include "bramblo_app.h"
#include "main_window_host.h"
#include "main_window_paint.h"
#include "wine_check.h"

namespace {

CBrambloDlg *dialog = nullptr;

int PercentAfter(int progressState, WPARAM packetIndex)
{
    dialog->StateForTesting().progressState = progressState;
    MSG message{dialog->GetSafeHwnd(), MSG_PROGRESS, packetIndex, 0, 0, {}};
    dialog->PreTranslateMessage(&message);
    return dialog->ProgressPercent();
}

void TestProgressMessage()
{
    const struct {
        int progressState;
        WPARAM packetIndex;
        int percent;
    } cases[] = {{1, 250, 6},    {1, 99, 0},   {1, 100, 3},  {1, 3399, 99},
                 {1, 3400, 102}, {2, 17, 100}, {0, 250, 100} /* state 0 changes nothing */};
    for (const auto &row : cases) {
        std::printf("progress state %d, packet %u\n", row.progressState, static_cast<unsigned>(row.packetIndex));
        CHECK_EQ(PercentAfter(row.progressState, row.packetIndex), row.percent);
    }
}

// The area of the window waiting to be painted; empty when none.
RECT PendingPaint()
{
    RECT pending{};
    GetUpdateRect(dialog->GetSafeHwnd(), &pending, FALSE);
    return pending;
}

bool SameRect(const RECT &a, const RECT &b) { return EqualRect(&a, &b) != FALSE; }
bool NothingPending() { return GetUpdateRect(dialog->GetSafeHwnd(), nullptr, FALSE) == FALSE; }

void TestWhatIsRepainted()
{
    HWND window = dialog->GetSafeHwnd();
    const RECT client = dialog->GetClientRect();

    // A progress message while no transfer runs repaints nothing; during one,
    // exactly the bar's area.
    ValidateRect(window, nullptr);
    PercentAfter(0, 500);
    CHECK(NothingPending());
    PercentAfter(1, 500);
    CHECK(SameRect(PendingPaint(), ToRect(PROGRESS_BAR_AREA)));

    // The refresh timer repaints the whole window once per stored version.
    ValidateRect(window, nullptr);
    dialog->Status().TakeVersionChanged();
    SendMessageW(window, WM_TIMER, TIMER_REFRESH, 0);
    CHECK(NothingPending());
    dialog->Status().OnVersionRead(VersionNumbers{2, 5});
    SendMessageW(window, WM_TIMER, TIMER_REFRESH, 0);
    CHECK(SameRect(PendingPaint(), client));
    CHECK(!dialog->Status().TakeVersionChanged());
    ValidateRect(window, nullptr);
    SendMessageW(window, WM_TIMER, TIMER_REFRESH, 0);
    CHECK(NothingPending());
}

// The buttons are the window's children in the order Update, Cancel, web site.
void TestUpdateButtonOnlyWhileEnabled()
{
    HWND window = dialog->GetSafeHwnd();
    HWND updateButton = GetWindow(window, GW_CHILD);
    CHECK(updateButton != nullptr);
    const auto click = [&](HWND sender) {
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(sender));
    };
    dialog->StateForTesting().updateEnabled = 0;
    click(updateButton);
    CHECK(dialog->StatusLine() == BuiltInText(KEY_STATUS_READY));
    // A command without a control (a menu or an accelerator) starts nothing.
    dialog->StateForTesting().updateEnabled = 1;
    click(nullptr);
    CHECK(dialog->StatusLine() == BuiltInText(KEY_STATUS_READY));
    // Enabled, the click reaches the update, which refuses the missing
    // firmware file on the status line.
    click(updateButton);
    CHECK(dialog->StatusLine() != BuiltInText(KEY_STATUS_READY));
}

void TestPaintsLeaveNothingBehind()
{
    const long before = LiveGdiHandles();
    for (int paint = 0; paint < 300; ++paint) {
        PercentAfter(1, static_cast<WPARAM>(paint * 10));
        RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    CHECK_EQ(LiveGdiHandles(), before);
    CHECK_EQ(LiveGdiHandles(GDI_DC), 0);
    CHECK_EQ(LiveGdiHandles(GDI_FONT), 0);
}

void CALLBACK RunChecks(HWND, UINT, UINT_PTR timerId, DWORD)
{
    KillTimer(nullptr, timerId);
    RECT outer{};
    GetWindowRect(dialog->GetSafeHwnd(), &outer);
    // No skin beside this program: the default size, still at (0, 0).
    CHECK_EQ(outer.left, 0);
    CHECK_EQ(outer.top, 0);
    CHECK_EQ(outer.right - outer.left, DEFAULT_WINDOW_SIZE.cx);
    CHECK_EQ(outer.bottom - outer.top, DEFAULT_WINDOW_SIZE.cy);
    CHECK(dialog->State().FirmwareVersion() == u"25");
    CHECK(dialog->StatusLine() == BuiltInText(KEY_STATUS_READY));
    TestProgressMessage();
    TestWhatIsRepainted();
    TestPaintsLeaveNothingBehind();
    TestUpdateButtonOnlyWhileEnabled();                  // last: it changes the status line
    PostMessageW(dialog->GetSafeHwnd(), WM_CLOSE, 0, 0); // no update runs: the window closes
}

} // namespace

int main()
{
    CHECK_EQ(RunMainWindow(QuietDeviceApi(), dialog, RunChecks), IDCANCEL);
    CHECK_EQ(LiveGdiHandles(), 0);
    return CheckResult("main_window_test");
}
