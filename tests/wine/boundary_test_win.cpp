// Exceptions thrown inside the window layer's procedures stop at the
// boundary: the window procedure answers 0 and the window goes on working,
// a dialog whose initialisation throws still ends normally, and a guarded
// thread body ends without ending the program.
#include "boundary_guard_win.h"
#include "dialog.h"
#include "resource.h"
#include "wine_check.h"

#include <stdexcept>
#include <thread>

namespace {

constexpr UINT MSG_THROW = WM_APP + 1;
constexpr UINT MSG_ANSWER = WM_APP + 2;

class ThrowingWindow final : public CWnd {
protected:
    bool OnMessage(UINT message, WPARAM, LPARAM, LRESULT &result) override
    {
        if (message == MSG_THROW)
            throw std::runtime_error("handler failed");
        if (message == MSG_ANSWER) {
            result = 42;
            return true;
        }
        return false;
    }
};

class ThrowingDialog final : public CDialog {
public:
    ThrowingDialog() : CDialog(IDD_MAIN_DIALOG) {}

protected:
    BOOL OnInitDialog() override
    {
        EndDialog(7);
        throw std::runtime_error("initialisation failed");
    }
};

void TestWindowProcedure()
{
    HWND handle = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    CHECK(handle != nullptr);
    ThrowingWindow window;
    CHECK(window.SubclassWindow(handle));
    CHECK_EQ(SendMessageW(handle, MSG_THROW, 0, 0), 0);
    // Still bound and answering.
    CHECK_EQ(SendMessageW(handle, MSG_ANSWER, 0, 0), 42);
    CHECK(CWnd::FromHandle(handle) == &window);
}

void TestDialogProcedure()
{
    ThrowingDialog dialog;
    CHECK_EQ(dialog.DoModal(), 7);
    CHECK(dialog.GetSafeHwnd() == nullptr);
}

void TestThreadBody()
{
    bool ranToEnd = true;
    std::thread worker([&ranToEnd] {
        ranToEnd = GuardWin32Boundary("test thread", [] { throw std::runtime_error("thread failed"); });
    });
    worker.join();
    CHECK(!ranToEnd);
}

} // namespace

int main()
{
    TestWindowProcedure();
    TestDialogProcedure();
    TestThreadBody();
    return CheckResult("boundary_test");
}
