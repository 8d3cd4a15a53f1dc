// Runs a function in a forked child process and waits for it with a hard deadline, so tests of
// process-wide state and of two real processes never hang.
#pragma once
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

} // namespace qr7test
