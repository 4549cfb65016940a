/*
 * Runs one child process per unit and turns what the children print into news for the caller. A
 * reader thread per child cuts the output into lines and queues them under mutex_, with the exit
 * code last; Take empties that queue and lets Hear interpret it on the caller's thread. The
 * children_ map has no lock, so Start, Take, Interrupt and the queries on the map belong on one
 * thread.
 */
#include "unit_pool.h"

#include "child_lines.h"
#include "cli_exit_codes.h"

#include <chrono>

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The verdict of a child that ended without giving one.
UnitResult WithoutVerdict(const std::u16string &serial, int exitCode, const std::string &lastError, double seconds)
{
    UnitResult result;
    result.serial = serial;
    result.seconds = seconds;
    if (exitCode == CLI_EXIT_NO_UNIT) {
        result.reason = REASON_UNIT_GONE;
        result.detail = lastError.empty() ? "the unit left before its turn" : lastError;
        return result;
    }
    if (exitCode == CLI_EXIT_INTERRUPTED) {
        result.skipped = true;
        result.reason = REASON_INTERRUPTED;
        result.detail = "interrupted before anything was sent";
        return result;
    }
    char code[16];
    // Codes outside 0 to 255 are shown in hex: 3 gives "3", -1 gives "0xFFFFFFFF".
    std::snprintf(code, sizeof code, exitCode < 0 || exitCode > 255 ? "0x%08X" : "%d",
                  static_cast<unsigned>(exitCode));
    result.reason = REASON_PROCESS_ENDED;
    result.detail = "its q7n0-cli process ended with exit code " + std::string(code) + " before the unit's verdict" +
                    (lastError.empty() ? "" : ": " + lastError);
    return result;
}

} // namespace

UnitPool::~UnitPool()
{
    // Destroying a joinable std::thread would end the program. The join lasts until the child has
    // ended by itself, since nothing here tells it to stop.
    for (auto &[serial, child] : children_)
        if (child.reader.joinable())
            child.reader.join();
}

bool UnitPool::Start(const std::u16string &serial, std::string &error)
{
    std::vector<std::u16string> arguments{u"update", u"--serial", serial};
    arguments.insert(arguments.end(), arguments_.begin(), arguments_.end());
    std::unique_ptr<ChildProcess> process = StartThisProgram(arguments, error);
    if (!process)
        return false;
    // The serial must not be running already: assigning over a joinable reader would end the
    // program. The reader's reference stays valid because Child owns the process on the heap until
    // the reader is joined.
    Child &child = children_[serial];
    child.process = std::move(process);
    child.started = Now();
    child.reader = std::thread(&UnitPool::Read, this, serial, std::ref(*child.process));
    return true;
}

void UnitPool::Read(const std::u16string &serial, ChildProcess &process)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const size_t count = process.Read(buffer, sizeof buffer);
        if (count == 0)
            break;
        pending.append(buffer, count);
        size_t end;
        // A read can end in the middle of a line or bring several, so the unfinished tail stays in
        // pending until its newline arrives.
        while ((end = pending.find('\n')) != std::string::npos) {
            Said said{serial, false, 0, pending.substr(0, end)};
            pending.erase(0, end + 1);
            std::lock_guard<std::mutex> lock(mutex_);
            said_.push_back(std::move(said));
            heard_.notify_one();
        }
    }
    const int exitCode = process.Wait();
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued after the last line, so Hear has met any result before it sees the end.
    said_.push_back(Said{serial, true, exitCode, {}});
    heard_.notify_one();
}

void UnitPool::Hear(const Said &said, std::vector<PoolNews> &news)
{
    const auto found = children_.find(said.serial);
    if (found == children_.end())
        return;
    Child &child = found->second;
    if (said.ended) {
        // Queuing the end was the reader's last act and mutex_ is not held here, so this join is
        // short and cannot deadlock.
        child.reader.join();
        PoolNews verdict;
        verdict.kind = PoolNews::Verdict;
        verdict.serial = said.serial;
        verdict.result = child.hasVerdict ? child.verdict
                                          : WithoutVerdict(said.serial, said.exitCode, child.lastError,
                                                           Now() - child.started);
        children_.erase(found);
        news.push_back(std::move(verdict));
        return;
    }
    std::string line = said.line;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const ChildLine read = ReadChildLine(line);
    switch (read.kind) {
    case ChildLine::Progress: {
        PoolNews progress;
        progress.serial = said.serial;
        progress.line = line;
        progress.phase = read.phase;
        progress.percent = read.percent;
        news.push_back(std::move(progress));
        break;
    }
    case ChildLine::Result:
        // Only kept for now: the verdict is reported once the process has ended, and stands
        // whatever its exit code is then.
        child.hasVerdict = true;
        child.verdict = read.result;
        break;
    case ChildLine::Error: child.lastError = read.message; break;
    case ChildLine::Interrupt:
        if (read.refused) {
            PoolNews refused;
            refused.kind = PoolNews::Refused;
            refused.serial = said.serial;
            news.push_back(std::move(refused));
        }
        break;
    default: break;
    }
}

std::vector<PoolNews> UnitPool::Take(double seconds)
{
    std::deque<Said> said;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        heard_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !said_.empty(); });
        // Swapping the queue out frees mutex_ before the lines are parsed, so the readers are not
        // held up. After a timeout the queue is empty, and so is the news.
        said.swap(said_);
    }
    std::vector<PoolNews> news;
    for (const Said &one : said)
        Hear(one, news);
    return news;
}

void UnitPool::Interrupt()
{
    for (auto &[serial, child] : children_)
        child.process->Tell("interrupt\n");
}
