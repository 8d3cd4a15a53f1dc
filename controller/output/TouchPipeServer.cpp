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
            slot.stream.reset();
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
    return client.stream.send(
        [&connection](const uint8_t* data, std::size_t size) { return connection.writeSome(data, size); },
        message, &bytesWritten_);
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
