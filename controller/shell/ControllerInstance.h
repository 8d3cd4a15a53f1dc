// One controller per user, and the way a later start reaches it: the single-instance lock and
// the show pipe beside it (wire/InstanceWire.h). The program takes the lock before either
// front end starts and hands the object to the one that runs; a start that finds the lock
// taken asks the running controller to bring its window to the front and ends.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qr7 {
class PipeConnection;
class PipeServer;
class SingleInstanceLock;
}

class ControllerInstance {
public:
    // What the running controller answered a start.
    enum class Answer { Shown, NoWindow, None };

    // How long a later start waits for the running controller to take and answer its request
    // (a controller that is starting serves the pipe a moment after it took the lock).
    static constexpr int kAskTimeoutMs = 3000;
    // How long the running controller keeps a connection that has not sent a whole request.
    static constexpr int kRequestTimeoutMs = 2000;
    // How often either front end of the running controller calls answerShowRequests.
    static constexpr int kAnswerIntervalMs = 100;

    // Takes the lock and opens the show pipe; null when another controller holds the lock, or
    // when the check cannot be made (then `refusal`, when given, holds why; it is empty for a
    // lock held by another controller). A pipe that cannot be served is logged once; the lock
    // still counts.
    static std::unique_ptr<ControllerInstance> acquire(std::string* refusal = nullptr);
    ~ControllerInstance();
    ControllerInstance(const ControllerInstance&) = delete;
    ControllerInstance& operator=(const ControllerInstance&) = delete;

    // From a start that found the lock taken: asks the running controller to bring its window
    // to the front and waits at most timeoutMs for its answer (None: no answer in time, or no
    // controller serves the pipe). On Windows the right to take the foreground goes with it.
    static Answer askToShow(int timeoutMs = kAskTimeoutMs);

    // The running controller's side, called often from its own loop: takes the requests that
    // have come in without waiting for any, calls `show` for each (true: the window is in front
    // now; false: there is no window) and answers it. Returns the number of requests answered.
    int answerShowRequests(const std::function<bool()>& show);

    // True when later starts can reach this controller.
    bool serving() const { return server_ != nullptr; }

private:
    struct Pending {
        std::unique_ptr<qr7::PipeConnection> connection;
        std::string received;
        std::chrono::steady_clock::time_point deadline;
    };
    static constexpr std::size_t kMaxPending = 4;

    explicit ControllerInstance(std::unique_ptr<qr7::SingleInstanceLock> lock);

    std::unique_ptr<qr7::SingleInstanceLock> lock_;
    std::unique_ptr<qr7::PipeServer> server_;
    std::vector<Pending> pending_;
};
