/*
 * Prints a failure line to the debugger only when neither the current pass nor the one before has
 * met it, using two sets under one mutex.
 */
#include "failure_log_win.h"

#include "system_error_text_win.h"

void FailureLog::SystemFailure(const std::string &operation, DWORD code)
{
    Write(SystemErrorText(operation + " failed", code));
}

void FailureLog::Failure(const std::string &operation, const std::string &reason)
{
    Write(operation + " failed: " + reason);
}

void FailureLog::EndPass()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap leaves the older pass in thisPass_, hence the clear; a line met in pass 1 but not
    // in 2 prints again in 3.
    lastPass_.swap(thisPass_);
    thisPass_.clear();
}

void FailureLog::Write(const std::string &line)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Inserted even when lastPass_ silences it, so a failure lasting many passes stays silent.
        const bool newThisPass = thisPass_.insert(line).second;
        if (!newThisPass || lastPass_.count(line) != 0)
            return;
    }
    OutputDebugStringA(("HidDevice: " + line + "\n").c_str());
}

std::string DebugText(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // The explicit length keeps a terminator out of the count; a failed conversion gives an empty
    // string.
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}
