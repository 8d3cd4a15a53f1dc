// Runs a function in a forked child process and waits for it with a hard deadline, so tests of
// process-wide state and of two real processes never hang; and the byte channel through which
// the test and its child signal each other.
#pragma once
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qr7test {

class ChildProcess {
public:
    // The child runs fn and ends with its result as exit status (never returning to the test).
    explicit ChildProcess(const std::function<int()>& fn)
    {
        pid_ = fork();
        if (pid_ == 0) {
            int code = 99;
            try {
                code = fn();
            } catch (...) {
                code = 98;
            }
            _exit(code);
        }
    }
    ~ChildProcess()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // The exit status, or -1 when the child did not end within timeoutMs (it is then killed)
    // or ended by a signal. Later calls return the same status.
    int wait(int timeoutMs = 10000)
    {
        if (pid_ <= 0) return -1;
        if (reaped_) return status_;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return status_;
            }
            if (r < 0 || std::chrono::steady_clock::now() >= deadline) {
                killNow();
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // True while the child runs (it is reaped, and its status kept, once it has ended).
    bool running()
    {
        if (pid_ <= 0 || reaped_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }

    // Kills the child with SIGKILL and reaps it.
    void killNow()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            status_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// Starts the program argv[0] (a path; no search) with its arguments, its standard output and
// error in the files `out` and `err`, in the working folder `cwd` when one is given. Exit status
// 97 when a file cannot be made or the folder entered, 96 when the program cannot be started.
inline std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& argv, const std::string& out,
                                           const std::string& err, const std::string& cwd = {})
{
    return std::make_unique<ChildProcess>([&]() -> int {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || (!cwd.empty() && chdir(cwd.c_str()) != 0)) return 97;
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        return 96;
    });
}

// Polls cond every few milliseconds until it holds or timeoutMs passes.
inline bool waitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A one-way byte channel (a pipe) that survives fork: one side sends, the other waits.
class Channel {
public:
    Channel()
    {
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Channel()
    {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool send(char c = 1) { return write(fds_[1], &c, 1) == 1; }
    // The next byte, or -1 when none came within timeoutMs or the writers are gone.
    int receive(int timeoutMs)
    {
        pollfd p{fds_[0], POLLIN, 0};
        int r;
        do {
            r = poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r <= 0) return -1;
        unsigned char c = 0;
        return read(fds_[0], &c, 1) == 1 ? c : -1;
    }
    // True when a byte arrived within timeoutMs.
    bool wait(int timeoutMs) { return receive(timeoutMs) >= 0; }

private:
    int fds_[2];
};

} // namespace qr7test
