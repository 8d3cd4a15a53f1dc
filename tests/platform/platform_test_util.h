// Small helpers for tests that cross process boundaries: a forked child with a bounded wait,
// byte channels between parent and child with bounded reads, and unique object names.
#pragma once
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qr7test {

// A name no other test (in this or a parallel test process) uses.
inline std::string uniqueName(const std::string& stem)
{
    static std::atomic<int> counter{0};
    return "qr7t-" + stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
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

    bool send(char c) { return write(fds_[1], &c, 1) == 1; }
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

private:
    int fds_[2];
};

// Runs fn in a forked child that ends with fn's result as exit status (never returning into the
// test); the destructor kills a child that is still running.
class Child {
public:
    explicit Child(const std::function<int()>& fn)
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
    ~Child()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Exit status; -1 when killed by a signal or still running after timeoutMs (then killed).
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
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                reaped_ = true;
                status_ = -1;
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

// A fresh temporary folder, removed with its contents afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qr7plat-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        path_ = made != nullptr ? made : "";
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Sets XDG_RUNTIME_DIR for the lifetime of the object, restoring the old value afterwards.
class ScopedRuntimeDir {
public:
    explicit ScopedRuntimeDir(const std::string& dir)
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~ScopedRuntimeDir()
    {
        if (hadOld_)
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

} // namespace qr7test
