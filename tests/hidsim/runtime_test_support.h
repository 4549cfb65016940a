// What the tests of the simulated library's runtime share: a recorder in
// place of the window, a work folder per test, settings with fast timings.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_runtime.h"
#include "work_files.h"

using namespace std::chrono_literals;

struct Posted {
    uintptr_t window;
    uint32_t message;
    const _DEVICE_STATE *record;
    _DEVICE_STATE copy;
    std::thread::id thread;
};

class RecordingPoster final : public NotificationPoster {
public:
    bool Post(uintptr_t window, uint32_t message, const _DEVICE_STATE *record) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            posted_.push_back({window, message, record, *record, std::this_thread::get_id()});
        }
        changed_.notify_all();
        return true;
    }

    // Waits (generously, the device's timings are a few milliseconds) until
    // `count` notifications have come, and returns them all.
    std::vector<Posted> WaitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return posted_.size() >= count; });
        return posted_;
    }

    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return posted_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> posted_;
};

// An empty folder of this name for one test's files.
inline std::filesystem::path WorkFolder(const char *name) { return WorkFolder("hidsim_runtime_test", name); }

// A device that moves within milliseconds, its log and image in `folder`.
inline SettingsParse FastSettings(const std::filesystem::path &folder)
{
    SettingsParse parse;
    SimSettings &s = parse.settings;
    s.version = {1, 4};
    s.leaveDelay = 5ms;
    s.collectionGap = 1ms;
    s.absentTime = 10ms;
    s.replyDelay = 2ms;
    s.logPath = folder / "sim.log";
    s.imagePath = folder / "image.bin";
    return parse;
}

inline std::string ReadText(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

constexpr uintptr_t WINDOW = 0x1234;

// Opens the link in the updater's order (ordinals 3, 7, 8, then 2) and
// returns what ordinal 2 returned.
inline int32_t OpenLikeTheUpdater(SimRuntime &runtime, InputReportCallback callback)
{
    const DeviceFilter filter = MakeQ7N0Filter();
    EXPECT_EQ(runtime.StopWatching(), 1);
    EXPECT_EQ(runtime.SetFilter(&filter), 1);
    EXPECT_EQ(runtime.SetInputCallback(callback), 1);
    return runtime.StartWatching(WINDOW, MSG_DEVICE_MONITOR);
}

// Query, wait as the updater does (shortened), read into the same buffer.
inline std::array<uint8_t, 8> QueryVersion(SimRuntime &runtime, uint32_t commandId)
{
    std::array<uint8_t, 8> buffer{7, 0x80, 0, 0, 0, 0, 0, 0};
    runtime.WriteReport(commandId, buffer.data(), 8);
    runtime.ReadReport(commandId, buffer.data(), 8);
    return buffer;
}
