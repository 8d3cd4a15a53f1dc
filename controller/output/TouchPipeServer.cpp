#include "output/TouchPipeServer.h"

#include <qr7platform/local_pipe.h>
#include <qr7platform/log.h>

TouchPipeServer::TouchPipeServer(std::string name) : name_(std::move(name)) {}

TouchPipeServer::~TouchPipeServer() = default;

void TouchPipeServer::broadcast(int32_t count, int32_t status, float x, float y, int32_t finger)
{
    if (count_ >= kMaxClients) {
        // Only live clients hold a slot, so look for the gone ones before refusing.
        dropGoneClients();
        if (count_ >= kMaxClients) {
            static const std::string kRestart = "Please restart controller";
            qr7::logError(kRestart);
            return;
        }
    }

    // The pipe name appears with the first broadcast; a failed creation is not retried, so the
    // clients already connected keep being served and no new one can join until a restart.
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
            slot.pendingOffset = 0;
            slot.pendingLeft = 0;
            ++count_;
            createNext_ = true;
        }
    }

    uint8_t message[qr7out::kPipeMessageSize];
    qr7out::encodePipeMessage(qr7out::PipeMessage{count, status, x, y, finger}, message);

    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        if (!sendTo(clients_[i], message)) {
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

bool TouchPipeServer::sendTo(Client& client, const uint8_t* message)
{
    qr7::PipeConnection& connection = *client.connection;
    if (client.pendingLeft > 0) {
        const ssize_t n =
            connection.writeSome(client.pending + client.pendingOffset, client.pendingLeft);
        if (n < 0) return false;
        bytesWritten_ += n;
        client.pendingOffset += std::size_t(n);
        client.pendingLeft -= std::size_t(n);
        // Still busy with the older message: this one is skipped whole for this client.
        if (client.pendingLeft > 0) return true;
    }
    const ssize_t n = connection.writeSome(message, qr7out::kPipeMessageSize);
    if (n < 0) return false;
    bytesWritten_ += n;
    if (n > 0 && std::size_t(n) < qr7out::kPipeMessageSize) {
        std::memcpy(client.pending, message, qr7out::kPipeMessageSize);
        client.pendingOffset = std::size_t(n);
        client.pendingLeft = qr7out::kPipeMessageSize - std::size_t(n);
    }
    return true;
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
