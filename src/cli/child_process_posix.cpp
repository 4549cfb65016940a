// Children outside Windows: posix_spawn with pipes for stdin and stdout, in
// a process group of their own so that the terminal's Ctrl+C (SIGINT to the
// foreground group) reaches the parent alone.
#include "child_process.h"

#include "utf8_text.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string SystemError(const std::string &operation, int code = errno)
{
    return operation + ": " + std::strerror(code);
}

class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return descriptor_; }
    int Release()
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }
    void Reset()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_;
};

class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, int output, int input) : pid_(pid), output_(output), input_(input) {}
    ~PosixChild() override
    {
        input_.Reset();
        output_.Reset();
        if (!waited_)
            Wait();
    }

    size_t Read(char *buffer, size_t size) override
    {
        for (;;) {
            const ssize_t count = read(output_.Get(), buffer, size);
            if (count >= 0)
                return static_cast<size_t>(count);
            if (errno != EINTR)
                return 0;
        }
    }

    bool Tell(const std::string &line) override
    {
        return write(input_.Get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    int Wait() override
    {
        if (!waited_) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            waited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        }
        return code_;
    }

private:
    pid_t pid_;
    Descriptor output_;
    Descriptor input_;
    bool waited_ = false;
    int code_ = -1;
};

} // namespace

std::unique_ptr<ChildProcess> StartThisProgram(const std::vector<std::u16string> &arguments, std::string &error)
{
    // A child that ended before an interrupt was told must not end the parent
    // with SIGPIPE: the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    char program[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", program, PATH_MAX);
    if (length <= 0) {
        error = SystemError("cannot tell this program's path");
        return nullptr;
    }
    program[length] = '\0';
    std::vector<std::string> words{program};
    for (const std::u16string &argument : arguments)
        words.push_back(Utf16ToUtf8(argument));
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Close-on-exec: no other child inherits these ends and keeps them open.
    int output[2], input[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        error = SystemError("cannot make a pipe");
        return nullptr;
    }
    Descriptor outputRead(output[0]), outputWrite(output[1]);
    if (pipe2(input, O_CLOEXEC) != 0) {
        error = SystemError("cannot make a pipe");
        return nullptr;
    }
    Descriptor inputRead(input[0]), inputWrite(input[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputRead.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.Get(), STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // SIGPIPE stays ignored in the child too: a child whose parent is gone
    // finishes the unit it writes instead of dying on its next line.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = SystemError("cannot start q7n0-cli for the unit", spawned);
        return nullptr;
    }
    return std::make_unique<PosixChild>(pid, outputRead.Release(), inputWrite.Release());
}
