// The q7n0-cli processes of a run with one process per unit (update --all,
// station): each is this program again with `update --serial S --json
// --supervised` and the run's options, whose JSON lines a thread per child
// reads. A child that ends without a verdict (it crashed, or could not find
// its unit) gets one here, so that every unit started has exactly one, and
// no child's end touches another. Portable, over ChildProcess.
#pragma once

#include "child_process.h"
#include "cli_output.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PoolNews {
    enum Kind { Progress, Verdict, Refused } kind = Progress;
    std::u16string serial;
    std::string line;    // Progress: the child's event as it printed it
    std::string phase;   // Progress
    int percent = 0;     // Progress
    UnitResult result;   // Verdict
};

class UnitPool {
public:
    // `arguments`: the options every child gets besides --serial.
    explicit UnitPool(std::vector<std::u16string> arguments) : arguments_(std::move(arguments)) {}
    // Waits for every child still running.
    ~UnitPool();
    UnitPool(const UnitPool &) = delete;
    UnitPool &operator=(const UnitPool &) = delete;

    // Starts the unit's child; false with the reason when it cannot start.
    bool Start(const std::u16string &serial, std::string &error);
    size_t Running() const { return children_.size(); }
    bool IsRunning(const std::u16string &serial) const { return children_.count(serial) != 0; }
    // What the children said within `seconds` (or at once when they said
    // something already); a verdict comes once its child has ended.
    std::vector<PoolNews> Take(double seconds);
    // Passes a Ctrl+C on to every child: each applies the rule to its unit.
    void Interrupt();

private:
    struct Said {
        std::u16string serial;
        bool ended = false;
        int exitCode = 0;
        std::string line;
    };
    struct Child {
        std::unique_ptr<ChildProcess> process;
        std::thread reader;
        bool hasVerdict = false;
        UnitResult verdict;
        std::string lastError; // the message of its last error event
        double started = 0;
    };
    void Read(const std::u16string &serial, ChildProcess &process);
    void Hear(const Said &said, std::vector<PoolNews> &news);

    std::vector<std::u16string> arguments_;
    std::map<std::u16string, Child> children_;
    std::mutex mutex_;
    std::condition_variable heard_;
    std::deque<Said> said_;
};
