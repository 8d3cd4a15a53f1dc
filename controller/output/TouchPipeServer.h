// The touch pipe server: streams every published finger record to the local clients of the pipe
// "TouchPipe" as 20-byte messages. It has no thread of its own; each broadcast gives it one
// chance to take a waiting client and then writes the message to every connected client, all
// without blocking.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "output/MessageStream.h"
#include "wire/TouchWire.h"

namespace qr7 {
class PipeConnection;
class PipeServer;
} // namespace qr7

class TouchPipeServer {
public:
    static constexpr int kMaxClients = 100;

    explicit TouchPipeServer(std::string name);
    virtual ~TouchPipeServer();
    TouchPipeServer(const TouchPipeServer&) = delete;
    TouchPipeServer& operator=(const TouchPipeServer&) = delete;

    // Sends one message to every connected client after one attempt to take a new client.
    // With kMaxClients live clients nothing is sent and "Please restart controller" is logged.
    void broadcast(int32_t count, int32_t status, float x, float y, int32_t finger);

    const std::string& name() const { return name_; }
    // Live clients in the table.
    int count() const { return count_; }
    // Attempts to take a waiting client so far (one per broadcast below the limit).
    long connectAttempts() const { return connectAttempts_; }
    // Bytes handed to clients so far.
    long long bytesWritten() const { return bytesWritten_; }
    // True once the pipe name is being served.
    bool listening() const { return server_ != nullptr; }

private:
    struct Client {
        std::unique_ptr<qr7::PipeConnection> connection;
        MessageStream stream;
    };

    // Writes the message to one client; false when the client has gone.
    bool sendTo(Client& client, const uint8_t* message);
    // Drops clients whose peer has closed, keeping the others in connection order.
    void dropGoneClients();

    std::string name_;
    std::unique_ptr<qr7::PipeServer> server_;
    Client clients_[kMaxClients];
    int count_ = 0;
    bool createNext_ = true;
    bool lastConnectResult_ = false;
    long connectAttempts_ = 0;
    long long bytesWritten_ = 0;
};
