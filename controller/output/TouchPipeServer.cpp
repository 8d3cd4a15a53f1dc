#include "output/TouchPipeServer.h"

#include <qr7platform/local_pipe.h>
#include <qr7platform/log.h>

#include <string>

TouchPipeServer::TouchPipeServer(std::string name, qr7::Clock& clock) : name_(std::move(name)), clock_(clock) {}

TouchPipeServer::~TouchPipeServer() = default;

void TouchPipeServer::broadcast(int32_t count, int32_t status, float x, float y, int32_t finger)
{
    const uint32_t now = clock_.tickMs();
    // Only live clients hold a place, so look for the gone ones before refusing.
    if (count_ >= kMaxClients) dropGoneClients();
    if (count_ >= kMaxClients) {
        // No place for a new client; the ones there still get the message, so one that never
        // reads fills its buffer and gives its place up.
        noteTableFull(now);
    } else {
        // The pipe name appears with the first broadcast; a failed creation is not retried, so
        // the clients already connected keep being served and no new one can join until a
        // restart.
        if (createNext_) {
            if (!server_) server_ = qr7::PipeServer::create(name_);
            createNext_ = false;
        }
        if (server_) {
            ++connectAttempts_;
            std::unique_ptr<qr7::PipeConnection> connection = server_->tryAccept();
            lastConnectResult_ = connection != nullptr;
            if (connection) {
                Client& slot = clients_[count_];
                slot.connection = std::move(connection);
                slot.stream.reset();
                slot.full = false;
                ++count_;
                createNext_ = true;
            }
        }
    }

    uint8_t message[qr7out::kPipeMessageSize];
    qr7out::encodePipeMessage(qr7out::PipeMessage{count, status, x, y, finger}, message);

    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        if (!sendTo(clients_[i], message, now)) {
            clients_[i].connection.reset();
            continue;
        }
        if (kept != i) {
            clients_[kept] = std::move(clients_[i]);
        }
        ++kept;
    }
    count_ = kept;
}

void TouchPipeServer::noteTableFull(uint32_t now)
{
    ++fullSinceLog_;
    if (restartLogged_ && now - restartLoggedAt_ < kRestartLogMs) return;
    qr7::logError("Please restart controller (all " + std::to_string(kMaxClients) +
                  " touch pipe client places taken, " + std::to_string(fullSinceLog_) +
                  (fullSinceLog_ == 1 ? " time)" : " times)"));
    restartLogged_ = true;
    restartLoggedAt_ = now;
    fullSinceLog_ = 0;
}

bool TouchPipeServer::sendTo(Client& client, const uint8_t* message, uint32_t now)
{
    qr7::PipeConnection& connection = *client.connection;
    if (!client.stream.send(
            [&connection](const uint8_t* data, std::size_t size) { return connection.writeSome(data, size); },
            message, &bytesWritten_))
        return false;
    if (!client.stream.behind()) {
        client.full = false;
        return true;
    }
    if (!client.full) {
        client.full = true;
        client.fullSince = now;
    }
    return now - client.fullSince < kStuckMs;
}

void TouchPipeServer::dropGoneClients()
{
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        if (clients_[i].connection->peerGone()) {
            clients_[i].connection.reset();
            continue;
        }
        if (kept != i) clients_[kept] = std::move(clients_[i]);
        ++kept;
    }
    count_ = kept;
}
