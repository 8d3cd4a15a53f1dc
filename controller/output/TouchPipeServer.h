// The touch pipe server: streams every published finger record to the local clients of the pipe
// "TouchPipe" as 20-byte messages. It has no thread of its own; each broadcast gives it one
// chance to take a waiting client and then writes the message to every connected client, all
// without blocking. A client that goes, or whose buffer stays full for kStuckMs (it does not
// read), gives its place up; while all kMaxClients places are taken no new client is taken, and
// "Please restart controller" is logged at most once a second, with the count of broadcasts
// that found them taken.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <qr7platform/clock.h>

#include "output/MessageStream.h"
#include "wire/TouchWire.h"

namespace qr7 {
class PipeConnection;
class PipeServer;
} // namespace qr7

class TouchPipeServer {
public:
    static constexpr int kMaxClients = 100;
    // A client whose buffer has been full this long is dropped.
    static constexpr uint32_t kStuckMs = 5000;
    // The least time between two "Please restart controller" lines.
    static constexpr uint32_t kRestartLogMs = 1000;

    // `clock` dates full buffers and log lines.
    explicit TouchPipeServer(std::string name, qr7::Clock& clock = qr7::systemClock());
    virtual ~TouchPipeServer();
    TouchPipeServer(const TouchPipeServer&) = delete;
    TouchPipeServer& operator=(const TouchPipeServer&) = delete;

    // Sends one message to every connected client after one attempt to take a new client. With
    // kMaxClients live clients no attempt is made (and the line is logged, at most once a
    // second); the message still goes to them.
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
        bool full = false;      // its buffer was full at every broadcast since fullSince
        uint32_t fullSince = 0;
    };

    // Writes the message to one client; false when the client has gone or has been stuck for
    // kStuckMs.
    bool sendTo(Client& client, const uint8_t* message, uint32_t now);
    // Drops clients whose peer has closed, keeping the others in connection order.
    void dropGoneClients();
    // One more broadcast found every place taken: the line, unless one went out within
    // kRestartLogMs.
    void noteTableFull(uint32_t now);

    std::string name_;
    qr7::Clock& clock_;
    std::unique_ptr<qr7::PipeServer> server_;
    Client clients_[kMaxClients];
    int count_ = 0;
    bool createNext_ = true;
    bool lastConnectResult_ = false;
    long connectAttempts_ = 0;
    long long bytesWritten_ = 0;
    bool restartLogged_ = false;
    uint32_t restartLoggedAt_ = 0;
    long fullSinceLog_ = 0;  // broadcasts that found every place taken since the last line
};
