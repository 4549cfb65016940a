// The library's overlapped transfers under Wine, on a named pipe whose other
// end takes nothing until the test says so: a write that is not taken in time
// is cancelled and reported as timed out (never as done), a stop ends a
// pending read, a taken write is done with its byte count, and a write to a
// pipe whose reader has gone fails with the system's error.
#include <windows.h>

#include <string>
#include <vector>

#include "overlapped_transfer_win.h"
#include "scoped_handles_win.h"
#include "wine_check.h"

namespace {

// Far more than the pipe buffers: a write of this size waits for the reader.
constexpr DWORD BIG_WRITE = 1 << 20;

struct PipePair {
    UniqueHandle server; // the end the test reads from, or closes
    UniqueHandle client; // the end the transfers run on, overlapped
};

PipePair MakePipe()
{
    const std::wstring name =
        L"\\\\.\\pipe\\q7n0_overlapped_transfer_" + std::to_wstring(GetCurrentProcessId());
    PipePair pair;
    pair.server = UniqueHandle(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 64, 64, 0,
                                                nullptr));
    pair.client = UniqueHandle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OVERLAPPED, nullptr));
    return pair;
}

Transfer Write(HANDLE handle, HANDLE done, HANDLE stop, const std::vector<char> &buffer, DWORD timeoutMs)
{
    return RunOverlapped(handle, done, stop, timeoutMs, [&](OVERLAPPED &overlapped) {
        return WriteFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped);
    });
}

// Reads from the server end until `count` bytes have come or nothing more does.
DWORD Drain(HANDLE server, DWORD count)
{
    std::vector<char> buffer(4096);
    DWORD total = 0;
    while (total < count) {
        OVERLAPPED overlapped{};
        UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        overlapped.hEvent = event.Get();
        DWORD got = 0;
        if (!ReadFile(server, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            break;
        if (WaitForSingleObject(event.Get(), 500) != WAIT_OBJECT_0) {
            CancelIoEx(server, &overlapped);
            GetOverlappedResult(server, &overlapped, &got, TRUE);
            break;
        }
        if (!GetOverlappedResult(server, &overlapped, &got, FALSE) || got == 0)
            break;
        total += got;
    }
    return total;
}

bool WriteNotTakenTimesOut()
{
    PipePair pipe = MakePipe();
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    REQUIRE(pipe.server.Valid() && pipe.client.Valid() && done.Valid());
    const std::vector<char> big(BIG_WRITE, 'x');
    const ULONGLONG before = GetTickCount64();
    const Transfer transfer = Write(pipe.client.Get(), done.Get(), nullptr, big, 200);
    const ULONGLONG took = GetTickCount64() - before;
    std::printf("a write nobody takes: end %d after %llu ms\n", static_cast<int>(transfer.end), took);
    CHECK(transfer.end == Transfer::End::TimedOut);
    CHECK(took >= 150 && took < 5000);
    // Cancelled, not left running: the reader gets no more than the pipe
    // buffered before the cancel, far from the whole write.
    const DWORD arrived = Drain(pipe.server.Get(), BIG_WRITE);
    std::printf("  bytes that reached the reader: %lu of %lu\n", arrived, BIG_WRITE);
    CHECK(arrived < BIG_WRITE);
    return true;
}

bool WriteTakenIsDone()
{
    PipePair pipe = MakePipe();
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    REQUIRE(pipe.server.Valid() && pipe.client.Valid() && done.Valid());
    const std::vector<char> small(9, 'y');
    const Transfer transfer = Write(pipe.client.Get(), done.Get(), nullptr, small, 1000);
    CHECK(transfer.end == Transfer::End::Done);
    CHECK_EQ(transfer.bytes, 9);
    CHECK_EQ(Drain(pipe.server.Get(), 9), 9);
    return true;
}

bool WriteToClosedPipeFails()
{
    PipePair pipe = MakePipe();
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    REQUIRE(pipe.server.Valid() && pipe.client.Valid() && done.Valid());
    pipe.server = UniqueHandle();
    const Transfer transfer = Write(pipe.client.Get(), done.Get(), nullptr, std::vector<char>(9, 'z'), 1000);
    std::printf("a write to a pipe whose reader has gone: end %d, error %lu\n", static_cast<int>(transfer.end),
                transfer.error);
    CHECK(transfer.end == Transfer::End::Failed);
    CHECK(transfer.error != 0);
    return true;
}

bool StopEndsPendingRead()
{
    PipePair pipe = MakePipe();
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle stop(CreateEventW(nullptr, TRUE, TRUE, nullptr)); // already set
    REQUIRE(pipe.server.Valid() && pipe.client.Valid() && done.Valid() && stop.Valid());
    char buffer[8];
    const Transfer transfer =
        RunOverlapped(pipe.client.Get(), done.Get(), stop.Get(), INFINITE, [&](OVERLAPPED &overlapped) {
            return ReadFile(pipe.client.Get(), buffer, sizeof buffer, nullptr, &overlapped);
        });
    CHECK(transfer.end == Transfer::End::Stopped);
    return true;
}

} // namespace

int main()
{
    WriteNotTakenTimesOut();
    WriteTakenIsDone();
    WriteToClosedPipeFails();
    StopEndsPendingRead();
    return CheckResult("overlapped_transfer_test");
}
