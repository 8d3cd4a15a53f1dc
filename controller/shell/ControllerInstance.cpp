#include "shell/ControllerInstance.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <qr7platform/local_pipe.h>
#include <qr7platform/log.h>
#include <qr7platform/process.h>
#include <qr7platform/single_instance.h>

#include "wire/InstanceWire.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConnectRetryMs = 50;

// Reads one line (up to and with '\n') from `connection` until `deadline`; empty when none came
// whole in time or it grew too long.
std::string ReadLine(qr7::PipeConnection& connection, Clock::time_point deadline)
{
    std::string line;
    char buffer[qr7instance::kMaxLine];
    while (line.size() < qr7instance::kMaxLine) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return {};
        const ssize_t n = connection.readSomeFor(buffer, sizeof buffer - line.size(), static_cast<int>(left));
        if (n <= 0) {
            if (n < 0 && errno == ETIMEDOUT) continue;
            return {};
        }
        line.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = line.find('\n');
        if (end != std::string::npos) return line.substr(0, end + 1);
    }
    return {};
}

} // namespace

ControllerInstance::ControllerInstance(std::unique_ptr<qr7::SingleInstanceLock> lock) : lock_(std::move(lock)) {}

ControllerInstance::~ControllerInstance() = default;

std::unique_ptr<ControllerInstance> ControllerInstance::acquire(std::string* refusal)
{
    auto lock = qr7::SingleInstanceLock::acquire(qr7instance::kLockName, refusal);
    if (!lock) return nullptr;
    std::unique_ptr<ControllerInstance> instance(new ControllerInstance(std::move(lock)));
    std::string error;
    instance->server_ = qr7::PipeServer::create(qr7instance::kShowPipe, &error);
    if (!instance->server_)
        qr7::logError("a later start cannot bring this controller's window to the front: " + error);
    return instance;
}

ControllerInstance::Answer ControllerInstance::askToShow(int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The running controller may bring a window of its own to the front (Windows lets only
    // the program the user started do that, and those it allows).
    qr7::allowOthersToTakeForeground();
    std::unique_ptr<qr7::PipeConnection> connection;
    for (;;) {
        std::string ignored;
        connection = qr7::pipeConnect(qr7instance::kShowPipe, &ignored);
        if (connection || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
    }
    if (!connection) return Answer::None;
    const std::size_t size = std::strlen(qr7instance::kShowRequest);
    if (!connection->writeAll(qr7instance::kShowRequest, size)) return Answer::None;
    const std::string answer = ReadLine(*connection, deadline);
    if (answer == qr7instance::kShownAnswer) return Answer::Shown;
    if (answer == qr7instance::kNoWindowAnswer) return Answer::NoWindow;
    return Answer::None;
}

int ControllerInstance::answerShowRequests(const std::function<bool()>& show)
{
    if (!server_) return 0;
    const Clock::time_point now = Clock::now();
    while (auto connection = server_->tryAccept()) {
        if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
        pending_.push_back(Pending{std::move(connection), {}, now + std::chrono::milliseconds(kRequestTimeoutMs)});
    }
    int answered = 0;
    for (auto it = pending_.begin(); it != pending_.end();) {
        char buffer[qr7instance::kMaxLine];
        bool drop = false;
        for (;;) {
            const ssize_t n = it->connection->readSomeFor(buffer, sizeof buffer, 0);
            if (n > 0) {
                it->received.append(buffer, static_cast<std::size_t>(n));
                if (it->received.size() >= qr7instance::kMaxLine || it->received.find('\n') != std::string::npos)
                    break;
                continue;
            }
            // Nothing more for now (a time-out), or the peer went / failed.
            drop = n == 0 || errno != ETIMEDOUT;
            break;
        }
        const std::size_t end = it->received.find('\n');
        if (end != std::string::npos) {
            if (it->received.substr(0, end + 1) == qr7instance::kShowRequest) {
                const char* answer = show() ? qr7instance::kShownAnswer : qr7instance::kNoWindowAnswer;
                it->connection->writeSome(answer, std::strlen(answer));
                ++answered;
            }
            drop = true;
        }
        if (it->received.size() >= qr7instance::kMaxLine || now >= it->deadline) drop = true;
        it = drop ? pending_.erase(it) : it + 1;
    }
    return answered;
}
